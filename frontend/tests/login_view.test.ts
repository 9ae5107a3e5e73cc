import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { keyringWaitText, loginView } from "../src/login/view";
import { readPort } from "../src/login/port";
import { Scope, signal } from "../src/reactive";
import { type Answer, type Call, FakeHost, flush } from "./fake_host";

let host: FakeHost;
let scope: Scope;
const loggedIn = signal(false);
const status = signal("Idle");

const storedDefault = JSON.stringify({
  host: "",
  port: 0,
  user: "",
  password: "",
  cert_path: "",
  store_password: false,
});
const storedSaved = JSON.stringify({
  host: "kel.example.org",
  port: 8443,
  user: "ann",
  password: "pw<b>",
  cert_path: "/certs/ca.crt",
  store_password: true,
});

function show(answer: (call: Call) => Answer): void {
  host = new FakeHost(answer);
  scope = new Scope();
  loggedIn.set(false);
  status.set("Idle");
  document.body.append(loginView({ logged_in: loggedIn, status_message: status }, scope));
}

const inputs = () => [...document.querySelectorAll<HTMLInputElement>("input")];
const values = () => inputs().map((input) => (input.type === "checkbox" ? input.checked : input.value));
const button = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
function type(index: number, text: string): void {
  const input = inputs()[index]!;
  input.value = text;
  input.dispatchEvent(new Event("input"));
}

beforeEach(() => document.body.replaceChildren());
afterEach(() => {
  scope.dispose();
  host.stop();
});

describe("login view", () => {
  it("lays out the form with port 50051 and fills it from the stored login", async () => {
    show((call) => (call.command === "get_stored_credentials" ? { ok: storedSaved } : "never"));
    const section = document.querySelector("div.section")!;
    expect([...section.querySelectorAll("td.tiny")].map((td) => td.textContent)).toEqual([
      "Host",
      "Port",
      "User",
      "Password",
      "SSL Cert",
    ]);
    expect(inputs().map((input) => input.type)).toEqual(["text", "text", "text", "password", "text", "checkbox"]);
    expect(inputs()[4]!.disabled).toBe(true);
    expect(inputs()[4]!.getAttribute("size")).toBe("50");
    expect(section.querySelector("td[colspan='2'] input")).toBe(inputs()[4]);
    expect(section.querySelector("table.right_button")!.textContent).toBe("Save Password");
    expect(section.lastElementChild!.textContent).toBe("Connect");
    expect(values()).toEqual(["", "50051", "", "", "", false]);
    await flush();
    expect(values()).toEqual(["kel.example.org", "8443", "ann", "pw<b>", "/certs/ca.crt", true]);
    // The password lives only in the field's value, never in the document's markup.
    expect(document.body.innerHTML).not.toContain("pw");
  });

  it("shows port 0 of the first start's record and ignores a rejected fill", async () => {
    show(() => ({ ok: storedDefault }));
    await flush();
    expect(values()).toEqual(["", "0", "", "", "", false]);
    scope.dispose();
    host.stop();
    document.body.replaceChildren();
    show(() => ({ err: "Bad TOML data" }));
    await flush();
    expect(values()).toEqual(["", "50051", "", "", "", false]);
    expect(status.get()).toBe("Idle");
  });

  it("says why a saved password is missing when the stored login carries a notice", async () => {
    const notice = "The saved password is in a keyring that stayed locked: type the password to log in.";
    const { password: _saved, ...withoutPassword } = JSON.parse(storedSaved) as Record<string, unknown>;
    show(() => ({ ok: JSON.stringify({ ...withoutPassword, password: "", notice }) }));
    await flush();
    expect(values()).toEqual(["kel.example.org", "8443", "ann", "", "/certs/ca.crt", true]);
    expect(status.get()).toBe(notice);
  });

  it("Browse fills the certificate path and a cancelled dialog leaves it", async () => {
    const answers = [JSON.stringify("/tmp/ca.crt"), "null"];
    show((call) =>
      call.command === "open_file_dialog" ? { ok: answers.shift() } : { err: "no stored login" },
    );
    button("Browse ...").click();
    await flush();
    expect(inputs()[4]!.value).toBe("/tmp/ca.crt");
    button("Browse ...").click();
    await flush();
    expect(inputs()[4]!.value).toBe("/tmp/ca.crt");
  });

  it("Connect sends the form, shows a rejection unchanged and stays", async () => {
    show((call) => (call.command === "log_in" ? { err: "<i>wrong</i> password" } : { err: "none" }));
    await flush();
    type(0, "kel");
    type(1, "+443");
    type(2, "ann");
    type(3, "pw");
    inputs()[5]!.checked = true;
    inputs()[5]!.dispatchEvent(new Event("change"));
    button("Connect").click();
    await flush();
    expect(host.calls.at(-1)).toEqual({
      command: "log_in",
      args: { host: "kel", port: 443, user: "ann", password: "pw", certPath: "", storePassword: true },
    });
    expect(status.get()).toBe("<i>wrong</i> password");
    expect(loggedIn.get()).toBe(false);
    expect(values()).toEqual(["kel", "+443", "ann", "pw", "", true]);
  });

  it("a successful Connect switches to the main view and says Logged in", async () => {
    show((call) => (call.command === "log_in" ? { ok: null } : { err: "none" }));
    button("Connect").click();
    await flush();
    expect(loggedIn.get()).toBe(true);
    expect(status.get()).toBe("Logged in");
  });

  it("says the login waits for the keyring while a password to save is outstanding", async () => {
    show((call) => (call.command === "log_in" ? "never" : { err: "none" }));
    await flush();
    button("Connect").click();
    await flush();
    // Without "Save Password" the status line stays as it was.
    expect(status.get()).toBe("Idle");
    inputs()[5]!.checked = true;
    inputs()[5]!.dispatchEvent(new Event("change"));
    button("Connect").click();
    await flush();
    expect(status.get()).toBe(keyringWaitText);
    expect(status.get()).toContain("keyring");
    host.reply({ id: host.ids.at(-1), err: "The password was not saved" });
    await flush();
    expect(status.get()).toBe("The password was not saved");
    expect(loggedIn.get()).toBe(false);
  });

  it("does not read the answer of a successful login", async () => {
    show((call) => (call.command === "log_in" ? { ok: "some text" } : { err: "none" }));
    button("Connect").click();
    await flush();
    expect(status.get()).toBe("Logged in");
  });

  it("Enter in the password field connects once a key press, other keys and fields do not", async () => {
    show(() => ({ err: "refused" }));
    await flush();
    const press = (index: number, init: KeyboardEventInit) =>
      inputs()[index]!.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init }));
    const logIns = () => host.calls.filter((call) => call.command === "log_in").length;
    type(3, "pw");
    press(3, { key: "Enter" });
    await flush();
    expect(logIns()).toBe(1);
    expect(host.calls.at(-1)!.args).toMatchObject({ port: 50051, password: "pw" });
    expect(status.get()).toBe("refused");
    press(3, { key: "Enter", repeat: true });
    press(3, { key: "Enter", isComposing: true });
    press(3, { key: "a" });
    press(2, { key: "Enter" });
    press(0, { key: "Enter" });
    await flush();
    expect(logIns()).toBe(1);
  });

  it("a port that is not a port gives a status text and no call", async () => {
    show(() => ({ err: "none" }));
    for (const [text, error] of [
      ["", "cannot parse integer from empty string"],
      ["80a", "invalid digit found in string"],
      ["65536", "number too large to fit in target type"],
    ] as const) {
      type(1, text);
      button("Connect").click();
      await flush();
      expect(status.get()).toBe(`Invalid port: ${error}`);
    }
    expect(host.calls.map((call) => call.command)).toEqual(["get_stored_credentials"]);
  });
});

describe("port reading", () => {
  it.each([
    ["0", 0],
    ["50051", 50051],
    ["+80", 80],
    ["065535", 65535],
  ])("reads %s as %d", (text, port) => {
    expect(readPort(text)).toEqual({ ok: true, port });
  });

  it.each([
    ["", "cannot parse integer from empty string"],
    ["+", "invalid digit found in string"],
    ["-1", "invalid digit found in string"],
    [" 80", "invalid digit found in string"],
    ["8e3", "invalid digit found in string"],
    ["65536", "number too large to fit in target type"],
    ["99999999999999999999", "number too large to fit in target type"],
  ])("refuses %j", (text, error) => {
    expect(readPort(text)).toEqual({ ok: false, error });
  });
});
