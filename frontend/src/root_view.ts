// The root view: the login or the main view above the status line.
import { invokeIsLoggedIn, invokeShowErrorList } from "./bridge";
import { viewWasRestarted } from "./desktop";
import { boundContent, boundText, element } from "./dom";
import { Scope, signal, type Signal } from "./reactive";

export interface LoginViewProps {
  logged_in: Signal<boolean>;
  status_message: Signal<string>;
}

export interface MainViewProps {
  status_message: Signal<string>;
  upload_errors: Signal<string[]>;
  // Shows the login view again, filled with the stored login, for another try.
  log_in_again?: () => void;
}

export interface Views {
  login(props: LoginViewProps, scope: Scope): Node;
  main(props: MainViewProps, scope: Scope): Node;
}

export interface RootState {
  logged_in: Signal<boolean>;
  status_message: Signal<string>;
  upload_errors: Signal<string[]>;
}

export const viewRestartedText = "The view stopped unexpectedly and was restarted.";
// Nothing under way and nothing failed, as at a fresh start.
export const idleText = "Idle";

// Each error followed by a newline, the last one included.
export function joinErrors(errors: readonly string[]): string {
  return errors.map((error) => `${error}\n`).join("");
}

export function statusBar(scope: Scope, state: RootState): HTMLElement {
  const line = element("div", {}, "Status: ", boundText(scope, () => state.status_message.get()));
  const bar = element("div", { class: "error" }, line);
  boundContent(
    scope,
    line,
    () => state.upload_errors.get().length > 0,
    (hasErrors, inner) => {
      if (!hasErrors) return document.createComment("no upload errors");
      const button = element("button", { class: "right_button" }, "Show errors");
      button.addEventListener("click", () => {
        const errors = joinErrors(state.upload_errors.get());
        inner.task(async (settled) => {
          await settled(invokeShowErrorList(errors)).catch(() => undefined);
        });
      });
      return button;
    },
  );
  return bar;
}

export function rootView(scope: Scope, parent: Element, views: Views): RootState {
  const state: RootState = {
    logged_in: signal(false),
    status_message: signal(viewWasRestarted() ? viewRestartedText : idleText),
    upload_errors: signal<string[]>([]),
  };

  scope.task(async (settled) => {
    const answer = await settled(invokeIsLoggedIn()).catch((error: unknown) => {
      console.warn("is_logged_in was rejected", error);
      return false;
    });
    // Every write builds the view anew, and a login view built anew looks the stored login up
    // again: the keyring's unlock window would open a second time.
    if (state.logged_in.get() !== (answer === true)) state.logged_in.set(answer === true);
  });

  const body = element("div", { class: "custom_body" });
  boundContent(
    scope,
    body,
    () => state.logged_in.get(),
    (loggedIn, inner) =>
      loggedIn
        ? views.main(
            {
              status_message: state.status_message,
              upload_errors: state.upload_errors,
              log_in_again: () => state.logged_in.set(false),
            },
            inner,
          )
        : views.login({ logged_in: state.logged_in, status_message: state.status_message }, inner),
  );
  parent.append(body, statusBar(scope, state));
  return state;
}
