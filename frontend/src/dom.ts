// Building elements, with text that follows reactive values.
import { Scope, untracked } from "./reactive";

type Child = Node | string;

export function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attributes: Record<string, string> = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

// A text node kept equal to `read()`; server and file texts stay text, never markup.
export function boundText(scope: Scope, read: () => string): Text {
  const node = document.createTextNode("");
  scope.effect(() => {
    node.data = read();
  });
  return node;
}

// Shows what `build` makes for the value that `select` reads, and rebuilds it when
// that value is written. Each build gets a fresh scope, disposed (ending its effects
// and page tasks) when its content is replaced.
export function boundContent<K>(
  scope: Scope,
  parent: Element,
  select: () => K,
  build: (key: K, inner: Scope) => Node,
): void {
  let current: { scope: Scope; node: Node } | null = null;
  const clear = () => {
    if (!current) return;
    current.scope.dispose();
    current.node.parentNode?.removeChild(current.node);
    current = null;
  };
  scope.effect(() => {
    const key = select();
    untracked(() => {
      clear();
      const inner = new Scope();
      const node = build(key, inner);
      parent.append(node);
      current = { scope: inner, node };
    });
  });
  scope.onDispose(clear);
}
