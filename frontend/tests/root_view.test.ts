import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { loginView } from "../src/login/view";
import { Scope } from "../src/reactive";
import { joinErrors, rootView, type RootState } from "../src/root_view";
import { type Call, FakeHost, flush } from "./fake_host";

let host: FakeHost;
let scope: Scope;

function start(answer: (call: Call) => { ok: unknown } | { err: string }): RootState {
  host = new FakeHost(answer);
  scope = new Scope();
  return rootView(scope, document.body, {
    login: () => Object.assign(document.createElement("div"), { id: "login" }),
    main: () => Object.assign(document.createElement("div"), { id: "main" }),
  });
}

beforeEach(() => {
  document.body.replaceChildren();
});
afterEach(() => {
  scope.dispose();
  host.stop();
});

const statusLine = () => document.querySelector("div.error > div")!;

describe("root view", () => {
  it("starts with the login view and the status line Status: Idle, without a button", async () => {
    start(() => ({ ok: false }));
    expect(document.querySelector(".custom_body #login")).not.toBeNull();
    expect(statusLine().textContent).toBe("Status: Idle");
    expect(document.querySelector("button")).toBeNull();
    await flush();
    expect(host.calls).toEqual([{ command: "is_logged_in", args: {} }]);
    expect(document.querySelector("#login")).not.toBeNull();
  });

  it("looks the stored login up once when no login is held", async () => {
    // The lookup may open the keyring's unlock window; a second one would open it again.
    host = new FakeHost((call) => (call.command === "is_logged_in" ? { ok: false } : { err: "the keyring stayed locked" }));
    scope = new Scope();
    rootView(scope, document.body, { login: loginView, main: () => document.createElement("div") });
    await flush();
    expect(host.calls.map((call) => call.command)).toEqual(["is_logged_in", "get_stored_credentials"]);
  });

  it("goes to the main view when a login is already held", async () => {
    start(() => ({ ok: true }));
    await flush();
    expect(document.querySelector("#login")).toBeNull();
    expect(document.querySelector(".custom_body #main")).not.toBeNull();
  });

  it("stays on the login view when is_logged_in is rejected", async () => {
    start(() => ({ err: "broken" }));
    await flush();
    expect(document.querySelector("#login")).not.toBeNull();
  });

  it("shows status texts as text, never as markup", () => {
    const state = start(() => ({ ok: false }));
    state.status_message.set("<b>Bad</b> login");
    expect(statusLine().textContent).toBe("Status: <b>Bad</b> login");
    expect(statusLine().querySelector("b")).toBeNull();
  });

  it("offers Show errors only while there are upload errors, and sends every error", async () => {
    const state = start(() => ({ ok: null }));
    await flush();
    state.upload_errors.set(["p1: failed", "p2: failed"]);
    const button = document.querySelector<HTMLButtonElement>("button.right_button")!;
    expect(button.textContent).toBe("Show errors");
    button.click();
    await flush();
    expect(host.calls.at(-1)).toEqual({
      command: "show_error_list",
      args: { errors: "p1: failed\np2: failed\n" },
    });
    state.upload_errors.set([]);
    expect(document.querySelector("button")).toBeNull();
  });

  it("joins errors each followed by a newline", () => {
    expect(joinErrors([])).toBe("");
    expect(joinErrors(["a", "b"])).toBe("a\nb\n");
  });
});
