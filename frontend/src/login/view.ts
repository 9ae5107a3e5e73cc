// The login view, shown while nobody is logged in: the server, the user and the certificate,
// filled from the stored login, and "Connect".
import { invokeGetStoreCredentials, invokeLogIn, invokeOpenFileDialog } from "../bridge";
import { element } from "../dom";
import { signal, type Scope } from "../reactive";
import type { LoginViewProps } from "../root_view";
import { cell, checkbox, textField, tiny } from "../widgets/fields";
import { invalidPortText, readPort } from "./port";

// The stored login as get_stored_credentials answers it.
interface StoredCredentials {
  host: string;
  port: number;
  user: string;
  password: string;
  cert_path: string;
  store_password: boolean;
  // Why a field the login was saved with is missing, e.g. a password in a locked keyring.
  notice?: string;
}

function readStoredCredentials(text: unknown): StoredCredentials | null {
  if (typeof text !== "string") return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof record !== "object" || record === null) return null;
  const r = record as Record<string, unknown>;
  const texts = ["host", "user", "password", "cert_path"].every((key) => typeof r[key] === "string");
  const port = r.port;
  if (!texts || typeof port !== "number" || !Number.isInteger(port) || port < 0 || port > 65535) {
    return null;
  }
  if (typeof r.store_password !== "boolean") return null;
  if (r.notice !== undefined && typeof r.notice !== "string") return null;
  return record as StoredCredentials;
}

export const keyringWaitText =
  "Logging in: waiting for the server, then for the keyring to save the password (answer its window if one opens)";

export function loginView(props: LoginViewProps, scope: Scope): Node {
  const host = signal("");
  const port = signal("50051");
  const user = signal("");
  const password = signal("");
  const certPath = signal("");
  const storePassword = signal(false);

  scope.task(async (settled) => {
    const answer = await settled(invokeGetStoreCredentials()).catch(() => undefined);
    const stored = readStoredCredentials(answer);
    if (!stored) return;
    host.set(stored.host);
    port.set(String(stored.port));
    user.set(stored.user);
    password.set(stored.password);
    certPath.set(stored.cert_path);
    storePassword.set(stored.store_password);
    if (stored.notice !== undefined) props.status_message.set(stored.notice);
  });

  const browse = element("button", {}, "Browse ...");
  browse.addEventListener("click", () =>
    scope.task(async (settled) => {
      const answer = await settled(invokeOpenFileDialog()).catch(() => undefined);
      if (typeof answer !== "string") return;
      let chosen: unknown;
      try {
        chosen = JSON.parse(answer);
      } catch {
        return;
      }
      if (typeof chosen === "string") certPath.set(chosen);
    }),
  );

  const connect = element("button", {}, "Connect");
  connect.addEventListener("click", () =>
    scope.task(async (settled) => {
      const reading = readPort(port.get());
      if (!reading.ok) {
        props.status_message.set(invalidPortText(reading.error));
        return;
      }
      // Saving the password can wait on the desktop keyring's own window (unlock it, or choose
      // a password for a new keyring), which may open behind this one.
      if (storePassword.get()) props.status_message.set(keyringWaitText);
      try {
        await settled(
          invokeLogIn(host.get(), reading.port, user.get(), password.get(), certPath.get(), storePassword.get()),
        );
      } catch (error) {
        props.status_message.set(String(error));
        return;
      }
      props.logged_in.set(true);
      props.status_message.set("Logged in");
    }),
  );

  // Enter in the password field connects, as a form's submit button would; a held key
  // connects once, and Enter that ends an input method's composition does not connect.
  const passwordField = textField(scope, password, { type: "password" });
  passwordField.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.repeat && !event.isComposing) connect.click();
  });
  const certField = textField(scope, certPath, { disabled: "", size: "50" });
  const form = element(
    "table",
    {},
    element(
      "tr",
      {},
      tiny("Host"),
      cell({}, textField(scope, host)),
      tiny("Port"),
      cell({}, textField(scope, port)),
    ),
    element(
      "tr",
      {},
      tiny("User"),
      cell({}, textField(scope, user)),
      tiny("Password"),
      cell({}, passwordField),
    ),
    element("tr", {}, tiny("SSL Cert"), cell({ colspan: "2" }, certField), cell({}, browse)),
  );
  const save = element(
    "table",
    { class: "right_button" },
    element("tr", {}, cell({}, checkbox(scope, storePassword)), cell({}, "Save Password")),
  );
  return element("div", { class: "section" }, form, save, connect);
}
