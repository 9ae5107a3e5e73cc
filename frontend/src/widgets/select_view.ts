// A drop-down list of texts that keeps the chosen text and its position.
//
// The position is the truth: a choice made in the list, or by `choose`, keeps the position
// that was chosen even when an earlier entry has the same text, so two entries with one name
// never send the wrong index.
import { element } from "../dom";
import { signal, untracked, type Scope, type Signal } from "../reactive";

export class SelectViewState {
  readonly items: Signal<string[]>;
  readonly selected: Signal<string>;
  readonly selected_index: Signal<number>;
  private chosen: number | null = null;

  constructor(items: Signal<string[]>) {
    this.items = items;
    const first = untracked(() => items.get()[0]);
    this.selected = signal(first ?? "");
    this.selected_index = signal(0);
  }

  // Chooses the entry at `index`: its text becomes `selected` and `selected_index` follows.
  choose(index: number): void {
    const items = untracked(() => this.items.get());
    this.chosen = index < items.length ? index : null;
    this.selected.set(items[index] ?? "");
  }

  // The position `selected` stands for: the chosen one when its text still matches, else the
  // first entry with that text, else 0.
  resolveIndex(): number {
    const items = untracked(() => this.items.get());
    const text = untracked(() => this.selected.get());
    const chosen = this.chosen;
    this.chosen = null;
    if (chosen !== null && items[chosen] === text) return chosen;
    const found = items.indexOf(text);
    return found < 0 ? 0 : found;
  }
}

export function selectView(state: SelectViewState, scope: Scope): HTMLSelectElement {
  const select = element("select");
  // Building the view and every replacement of the list reset the choice to the first entry.
  scope.effect(() => {
    const items = state.items.get();
    untracked(() => {
      select.replaceChildren(...items.map((item) => element("option", { value: item }, item)));
      state.choose(0);
    });
  });
  scope.effect(() => {
    state.selected.get();
    untracked(() => state.selected_index.set(state.resolveIndex()));
  });
  scope.effect(() => {
    select.selectedIndex = state.selected_index.get();
  });
  select.addEventListener("input", () => state.choose(select.selectedIndex));
  return select;
}
