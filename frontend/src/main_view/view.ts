// The main view, shown once a login is held.
import type { Scope } from "../reactive";
import type { MainViewProps } from "../root_view";

export function mainView(_props: MainViewProps, _scope: Scope): Node {
  return document.createElement("div");
}
