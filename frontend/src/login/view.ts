// The login view, shown while nobody is logged in.
import type { Scope } from "../reactive";
import type { LoginViewProps } from "../root_view";

export function loginView(_props: LoginViewProps, _scope: Scope): Node {
  return document.createElement("div");
}
