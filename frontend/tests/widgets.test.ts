import { beforeEach, describe, expect, it } from "vitest";

import { Scope, signal } from "../src/reactive";
import {
  AttributeListState,
  attributeListView,
  displayText,
  type AttributeItem,
} from "../src/widgets/attribute_list_view";
import { compareBytes } from "../src/widgets/byte_order";
import { fileListView, fileTableView, pairs } from "../src/widgets/file_list_view";
import { SelectViewState, selectView } from "../src/widgets/select_view";

beforeEach(() => document.body.replaceChildren());

function pick(select: HTMLSelectElement, index: number): void {
  select.selectedIndex = index;
  select.dispatchEvent(new Event("input"));
}

describe("select view", () => {
  it("starts at the first entry and jumps to the new first entry when the list is replaced", () => {
    const items = signal(["a", "b", "c"]);
    const state = new SelectViewState(items);
    const select = selectView(state, new Scope());
    expect([...select.options].map((o) => o.textContent)).toEqual(["a", "b", "c"]);
    pick(select, 1);
    expect([state.selected.get(), state.selected_index.get()]).toEqual(["b", 1]);
    items.set(["c", "b"]);
    expect([state.selected.get(), state.selected_index.get(), select.selectedIndex]).toEqual(["c", 0, 0]);
  });

  it("reports position 0 for a text that is not in the list", () => {
    const state = new SelectViewState(signal(["a", "b"]));
    selectView(state, new Scope());
    state.selected.set("zzz");
    expect(state.selected_index.get()).toBe(0);
    state.selected.set("b");
    expect(state.selected_index.get()).toBe(1);
  });

  it("keeps the chosen position when two entries have the same text", () => {
    const state = new SelectViewState(signal(["Dup", "x", "Dup"]));
    const select = selectView(state, new Scope());
    pick(select, 2);
    expect([state.selected.get(), state.selected_index.get(), select.selectedIndex]).toEqual(["Dup", 2, 2]);
    state.choose(0);
    expect(state.selected_index.get()).toBe(0);
    state.choose(2);
    expect(state.selected_index.get()).toBe(2);
  });

  it("counts every write of the choice, also of an unchanged one", () => {
    const state = new SelectViewState(signal(["a"]));
    const scope = new Scope();
    selectView(state, scope);
    const seen: number[] = [];
    scope.effect(() => seen.push(state.selected_index.get()));
    state.choose(0);
    state.choose(0);
    expect(seen).toEqual([0, 0, 0]);
  });

  it("shows entries as text, never as markup", () => {
    const select = selectView(new SelectViewState(signal(["<b>x</b>"])), new Scope());
    expect(select.options[0]!.textContent).toBe("<b>x</b>");
    expect(select.querySelector("b")).toBeNull();
  });
});

const item = (name: string, entry: AttributeItem["entry"], included = true): AttributeItem => ({
  name,
  entry,
  included,
});

describe("attribute list view", () => {
  it("writes the display text with a star for an attribute the class lacks", () => {
    expect(displayText(item("depth", [12, null, "Float"]))).toBe("*depth: Float (12)");
    expect(displayText(item("unit", [3, [111, "Horizon"], "String"]))).toBe("unit: String (3)");
  });

  it("shows no select and no button while it has no items", () => {
    const items = signal<AttributeItem[]>([]);
    document.body.append(attributeListView(new AttributeListState(items), new Scope()));
    expect(document.querySelector("select, button")).toBeNull();
    items.set([item("a", [1, null, "Int"])]);
    expect(document.querySelector("select.multi_select")).not.toBeNull();
    expect(document.querySelector<HTMLSelectElement>("select")!.multiple).toBe(true);
    expect(document.querySelector("br + button")!.textContent).toBe("Remove Attribute");
  });

  it("acts on the item the user selected, again and again, and keeps the selection there", () => {
    const items = signal([item("a", [1, null, "Int"]), item("b", [2, [5, null], "Float"]), item("c", [3, null, "Bool"])]);
    const state = new AttributeListState(items);
    document.body.append(attributeListView(state, new Scope()));
    const button = () => document.querySelector("button")!;
    const select = document.querySelector<HTMLSelectElement>("select")!;
    // What the list shows: each option's class, which one is selected, and the button's label.
    const shown = () => [[...select.options].map((o) => `${o.className}${o.selected ? "+" : ""}`), button().textContent];
    const steps: Array<[string, () => void, boolean[], unknown[]]> = [
      ["select b", () => pick(select, 1), [true, true, true], [["", "+", ""], "Remove Attribute"]],
      ["remove b", () => button().click(), [true, false, true], [["", "option_gray+", ""], "Add Attribute"]],
      ["press again", () => button().click(), [true, true, true], [["", "+", ""], "Remove Attribute"]],
      ["remove b once more", () => button().click(), [true, false, true], [["", "option_gray+", ""], "Add Attribute"]],
      ["select c", () => pick(select, 2), [true, false, true], [["", "option_gray", "+"], "Remove Attribute"]],
      ["remove c", () => button().click(), [true, false, false], [["", "option_gray", "option_gray+"], "Add Attribute"]],
      ["add c", () => button().click(), [true, false, true], [["", "option_gray", "+"], "Remove Attribute"]],
    ];
    for (const [step, act, included, view] of steps) {
      act();
      expect([step, items.get().map((i) => i.included)]).toEqual([step, included]);
      expect([step, ...shown()]).toEqual([step, ...view]);
    }
    // The options were updated in place: the list keeps its scroll position and focus.
    expect(document.querySelector("select")).toBe(select);
  });

  it("keeps the selected attribute when the list is replaced, and takes the first when it is gone", () => {
    const items = signal([item("a", [1, null, "Int"]), item("b", [2, null, "Float"])]);
    const state = new AttributeListState(items);
    document.body.append(attributeListView(state, new Scope()));
    pick(document.querySelector<HTMLSelectElement>("select")!, 1);
    // The class now has b, and the count changed: the same attribute stays selected.
    items.set([item("a", [1, null, "Int"]), item("b", [4, [7, "Horizon"], "Float"])]);
    expect(state.selected.get()).toBe("b: Float (4)");
    expect(document.querySelector<HTMLSelectElement>("select")!.value).toBe("b: Float (4)");
    items.set([item("c", [1, null, "Int"]), item("d", [1, null, "Int"])]);
    expect(state.selected.get()).toBe("*c: Int (1)");
    items.set([]);
    expect(state.selected.get()).toBe("");
    expect(document.querySelector("select, button")).toBeNull();
  });
});

describe("file list view", () => {
  it("pairs names two by two with an empty cell for the last odd one", () => {
    expect(pairs([])).toEqual([]);
    expect(pairs(["a"])).toEqual([["a", ""]]);
    expect(pairs(["1", "2", "3", "4", "5"])).toEqual([
      ["1", "2"],
      ["3", "4"],
      ["5", ""],
    ]);
  });

  it("shows No entries for an empty list in both forms and the names as text", () => {
    const names = signal<string[]>([]);
    const scope = new Scope();
    const table = fileTableView(scope, names);
    const list = fileListView(scope, names);
    document.body.append(table, list);
    expect(document.body.textContent).toBe("No entriesNo entries");
    names.set(["<i>p1</i>", "p2", "p3"]);
    expect(document.querySelectorAll("div.file_list_view.max_height table.wide_table tr")).toHaveLength(2);
    expect([...document.querySelectorAll("ul.no_list li")].map((li) => li.textContent)).toEqual([
      "<i>p1</i>",
      "p2",
      "p3",
    ]);
    expect(document.querySelector("i")).toBeNull();
  });
});

describe("byte order", () => {
  it("orders by UTF-8 bytes, not by UTF-16 units", () => {
    const names = ["b", "\u{1F600}", "\uFF21", "a", "B"];
    expect(names.sort(compareBytes)).toEqual(["B", "a", "b", "\uFF21", "\u{1F600}"]);
  });
});
