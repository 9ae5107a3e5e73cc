// The list of one kind's attributes, in which the user includes or excludes each attribute
// for the upload.
import { boundContent, element } from "../dom";
import { signal, untracked, type Scope, type Signal } from "../reactive";

// As update_main_view delivers it: the count of entries that carry the attribute, the feature
// class's matching attribute (id and sub-feature kind) or null, and the data type's name.
export type AttributeEntry = [number, [number, string | null] | null, string];

export interface AttributeItem {
  name: string;
  entry: AttributeEntry;
  included: boolean;
}

// "*" marks an attribute the feature class does not have.
export function displayText(item: AttributeItem): string {
  const [count, classAttribute, datatype] = item.entry;
  return `${classAttribute === null ? "*" : ""}${item.name}: ${datatype} (${count})`;
}

export class AttributeListState {
  readonly items: Signal<AttributeItem[]>;
  readonly selected: Signal<string>;

  constructor(items: Signal<AttributeItem[]>) {
    this.items = items;
    const first = untracked(() => items.get()[0]);
    this.selected = signal(first ? displayText(first) : "");
  }

  // Includes the selected item if it was excluded and the other way round; the list is
  // replaced, so the choice returns to the first item.
  toggleSelected(): void {
    const items = untracked(() => this.items.get());
    const text = untracked(() => this.selected.get());
    const at = items.findIndex((item) => displayText(item) === text);
    if (at < 0) return;
    this.items.set(items.map((item, i) => (i === at ? { ...item, included: !item.included } : item)));
  }
}

export function attributeListView(state: AttributeListState, scope: Scope): HTMLElement {
  const holder = element("span");
  const label = signal("Remove Attribute");
  scope.effect(() => {
    const items = state.items.get();
    untracked(() => state.selected.set(items[0] ? displayText(items[0]) : ""));
  });
  scope.effect(() => {
    const items = state.items.get();
    const text = state.selected.get();
    const found = items.find((item) => displayText(item) === text);
    if (found) untracked(() => label.set(found.included ? "Remove Attribute" : "Add Attribute"));
  });
  boundContent(
    scope,
    holder,
    () => state.items.get(),
    (items, inner) => {
      if (items.length === 0) return document.createComment("no attributes");
      const select = element("select", { class: "multi_select" });
      select.multiple = true;
      select.append(
        ...items.map((item) => {
          const text = displayText(item);
          const option = element("option", item.included ? { value: text } : { value: text, class: "option_gray" }, text);
          return option;
        }),
      );
      inner.effect(() => {
        const text = state.selected.get();
        const at = items.findIndex((item) => displayText(item) === text);
        [...select.options].forEach((option, i) => (option.selected = i === at));
      });
      select.addEventListener("input", () => state.selected.set(select.value));
      const button = element("button", {});
      inner.effect(() => {
        button.textContent = label.get();
      });
      button.addEventListener("click", () => state.toggleSelected());
      return element("div", {}, select, element("br"), button);
    },
  );
  return holder;
}
