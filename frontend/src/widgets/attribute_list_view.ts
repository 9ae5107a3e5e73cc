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

  // Includes the selected item if it was excluded and the other way round. The selection stays
  // on that item, so the next click acts on it again.
  toggleSelected(): void {
    const items = untracked(() => this.items.get());
    const text = untracked(() => this.selected.get());
    const at = items.findIndex((item) => displayText(item) === text);
    if (at < 0) return;
    this.items.set(items.map((item, i) => (i === at ? { ...item, included: !item.included } : item)));
  }
}

// The attribute a new list selects: the one selected in the list it replaces, looked up by name
// since a new list may count it differently; the first one only when it is gone.
function keptSelection(previous: readonly AttributeItem[], next: readonly AttributeItem[], text: string): string {
  const name = previous.find((item) => displayText(item) === text)?.name;
  const kept = next.find((item) => item.name === name) ?? next[0];
  return kept ? displayText(kept) : "";
}

// Updates the options in place while the list holds the same attributes, so that the list keeps
// its scroll position and focus when an item is included or excluded. A selected option is drawn
// in the desktop's selection colours, which hide the gray of an excluded one: the button's label
// tells the selected item's state.
function showItems(select: HTMLSelectElement, items: readonly AttributeItem[], selected: string): void {
  const texts = items.map(displayText);
  const options = [...select.options];
  if (options.length !== texts.length || options.some((option, i) => option.value !== texts[i])) {
    select.replaceChildren(...texts.map((text) => element("option", { value: text }, text)));
  }
  [...select.options].forEach((option, i) => {
    if (items[i]!.included) option.removeAttribute("class");
    else option.className = "option_gray";
    option.selected = texts[i] === selected;
  });
}

export function attributeListView(state: AttributeListState, scope: Scope): HTMLElement {
  const holder = element("span");
  const label = signal("Remove Attribute");
  const hasItems = signal(untracked(() => state.items.get().length > 0));
  let shown = untracked(() => state.items.get());
  scope.effect(() => {
    const items = state.items.get();
    untracked(() => {
      const previous = shown;
      shown = items;
      state.selected.set(keptSelection(previous, items, state.selected.get()));
      if (items.length > 0 !== hasItems.get()) hasItems.set(items.length > 0);
    });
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
    () => hasItems.get(),
    (hasAny, inner) => {
      if (!hasAny) return document.createComment("no attributes");
      const select = element("select", { class: "multi_select" });
      select.multiple = true;
      inner.effect(() => {
        const items = state.items.get();
        const text = state.selected.get();
        untracked(() => showItems(select, items, text));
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
