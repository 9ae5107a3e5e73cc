// Form controls bound both ways to reactive values.
import { element } from "../dom";
import type { Scope, Signal } from "../reactive";

// A text field that shows `value` and writes every "input" back into it.
export function textField(
  scope: Scope,
  value: Signal<string>,
  attributes: Record<string, string> = {},
): HTMLInputElement {
  const input = element("input", attributes);
  scope.effect(() => {
    const text = value.get();
    // Rewriting an unchanged value would move the caret while the user types.
    if (input.value !== text) input.value = text;
  });
  input.addEventListener("input", () => value.set(input.value));
  return input;
}

// A checkbox that shows `value` and writes its state back on every "change".
export function checkbox(scope: Scope, value: Signal<boolean>): HTMLInputElement {
  const input = element("input", { type: "checkbox" });
  scope.effect(() => {
    input.checked = value.get();
  });
  input.addEventListener("change", () => value.set(input.checked));
  return input;
}

// A radio button of `group` that sets `choice` to `index` when clicked.
export function radioButton(
  scope: Scope,
  group: string,
  id: string,
  index: number,
  choice: Signal<number>,
): HTMLInputElement {
  const input = element("input", { type: "radio", name: group, value: id, id });
  scope.effect(() => {
    input.checked = choice.get() === index;
  });
  input.addEventListener("click", () => choice.set(index));
  return input;
}

export function label(forId: string, text: string): HTMLLabelElement {
  return element("label", { for: forId }, text);
}

export function cell(attributes: Record<string, string>, ...children: Array<Node | string>) {
  return element("td", attributes, ...children);
}

export const tiny = (...children: Array<Node | string>) => cell({ class: "tiny" }, ...children);
