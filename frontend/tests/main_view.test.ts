import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { loginView } from "../src/login/view";
import { mainView, setUpLoadedText, unmatchedUnknownText } from "../src/main_view/view";
import { planUpload, type UploadChoices } from "../src/main_view/upload";
import { readFloat, readMainViewUpdate } from "../src/main_view/payloads";
import { Scope, signal } from "../src/reactive";
import { rootView, viewRestartedText } from "../src/root_view";
import { type Answer, type Call, FakeHost, flush } from "./fake_host";

let host: FakeHost;
let scope: Scope;
const status = signal("Idle");
const uploadErrors = signal<string[]>([]);

const setup = JSON.stringify([
  ["Geological profiles", "Archive"],
  ["ETRS89", "Dup", "Dup"],
  ["Projects", "\u2800\u2800Profiles"],
  [2, 1],
]);
const update = JSON.stringify([
  [["L1.shp"], ["H1.shp", "H2.shp"], [], []],
  [
    { year: [2, null, "Int"], author: [2, [101, null], "String"] },
    { unit: [2, [111, "Horizon"], "String"] },
    {},
    {},
  ],
]);
const maskResult = JSON.stringify([["p1", "p2"], ["/data/profiles/stray.shp"]]);

type Answers = Partial<Record<string, Answer | (() => Answer)>>;

async function show(answers: Answers = {}): Promise<void> {
  const defaults: Answers = {
    setup_main_view: { ok: setup },
    get_fc_description: { ok: null },
    apply_mask: { ok: maskResult },
    update_main_view: { ok: update },
    open_folder_dialog: { ok: JSON.stringify("/data/profiles") },
    upload_profiles: { ok: JSON.stringify([1, 2, ["p2: failed"]]) },
  };
  host = new FakeHost((call: Call) => {
    const answer = answers[call.command] ?? defaults[call.command] ?? { err: "unexpected" };
    return typeof answer === "function" ? answer() : answer;
  });
  scope = new Scope();
  status.set("Idle");
  uploadErrors.set([]);
  document.body.append(mainView({ status_message: status, upload_errors: uploadErrors }, scope));
  await settle();
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await flush();
};
const button = (prefix: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent!.startsWith(prefix))!;
const selects = () => [...document.querySelectorAll<HTMLSelectElement>("div.section > select")];
const click = (selector: string) => document.querySelector<HTMLInputElement>(selector)!.click();
function type(selector: string, text: string): void {
  const input = document.querySelector<HTMLInputElement>(selector)!;
  input.value = text;
  input.dispatchEvent(new Event("input"));
}
const uploads = () => host.calls.filter((call) => call.command === "upload_profiles").map((call) => call.args);

beforeEach(() => document.body.replaceChildren());
afterEach(() => {
  scope.dispose();
  host.stop();
});

describe("main view", () => {
  it("shows Loading ... and no attributes before any answer, then the set-up's names", async () => {
    host = new FakeHost(() => "never");
    scope = new Scope();
    document.body.append(mainView({ status_message: status, upload_errors: uploadErrors }, scope));
    expect(selects().map((s) => [...s.options].map((o) => o.textContent))).toEqual([
      ["Loading ..."],
      ["Loading ..."],
    ]);
    expect(button("Upload").textContent).toBe("Upload 0 Profiles");
    expect(document.querySelectorAll("select.multi_select")).toHaveLength(0);
    expect(host.calls.map((c) => c.command)).toEqual(["apply_mask", "setup_main_view", "get_fc_description"]);
    expect(host.calls[0]!.args).toEqual({ newMask: '[["","","","","","","",""],null,null]' });
    scope.dispose();
    host.stop();
    document.body.replaceChildren();

    await show();
    expect(selects().map((s) => [...s.options].map((o) => o.textContent))).toEqual([
      ["Geological profiles", "Archive"],
      ["ETRS89", "Dup", "Dup"],
    ]);
    expect(status.get()).toBe("Mask applied");
  });

  it("lists profiles, unmatched file names, file lists and attributes after a mask", async () => {
    await show();
    expect(button("Upload").textContent).toBe("Upload 2 Profiles");
    expect(document.body.textContent).toContain("Profile names (2): p1p2");
    expect(document.body.textContent).toContain("Unmatched files: stray.shp");
    expect(document.body.textContent).toContain("Location Lines (1): ");
    expect(document.body.textContent).toContain("Horizon Lines (2): ");
    const lists = [...document.querySelectorAll("select.multi_select")];
    expect(lists.map((s) => [...(s as HTMLSelectElement).options].map((o) => o.textContent))).toEqual([
      ["author: String (2)", "*year: Int (2)"],
      ["unit: String (2)"],
    ]);
    // Horizon, Fault and Misc masks appear once there are location files.
    expect(document.querySelectorAll("input[spellcheck='false']")).toHaveLength(8);
  });

  it("Select folder shows the folder and applies the masks again", async () => {
    await show();
    const before = host.calls.length;
    button("Select folder").click();
    await settle();
    expect(host.calls.slice(before).map((c) => c.command)).toEqual([
      "open_folder_dialog",
      "apply_mask",
      "update_main_view",
    ]);
    expect(document.body.textContent).toContain("Select folder: /data/profiles");
  });

  it("shows the folder, profiles and errors the native side holds after every folder answer", async () => {
    const empty = JSON.stringify([[[], [], [], []], [{}, {}, {}, {}]]);
    // What the native side answers for the folder the dialog gives: the scan's outcome.
    let native: { folder: string | null; mask: Answer; update: string } = {
      folder: "/data/profiles",
      mask: { ok: maskResult },
      update,
    };
    await show({
      open_folder_dialog: () => ({ ok: JSON.stringify(native.folder) }),
      apply_mask: () => native.mask,
      update_main_view: () => ({ ok: native.update }),
    });
    uploadErrors.set(["p2: failed"]);
    const shown = () => [
      document.body.textContent!.match(/Select folder: ([^\n]*?)Unmatched/)![1],
      document.body.textContent!.match(/Unmatched files: (.*?)Mask/)![1],
      button("Upload").textContent,
      document.querySelectorAll("select.multi_select").length,
      status.get(),
      uploadErrors.get(),
    ];
    const steps: Array<[string, typeof native, unknown[]]> = [
      [
        "a folder whose scan fails",
        { folder: "/data/broken", mask: { err: "L_a.shx cannot be opened" }, update: empty },
        // The scan stopped before it sorted the folder's files: not one is matched.
        ["/data/broken", unmatchedUnknownText, "Upload 0 Profiles", 0, "L_a.shx cannot be opened", []],
      ],
      [
        "the dialog cancelled",
        { folder: null, mask: { err: "No folder selected!" }, update: empty },
        ["", "No entries", "Upload 0 Profiles", 0, "No folder selected!", []],
      ],
      [
        "a second folder",
        { folder: "/data/second", mask: { ok: maskResult }, update },
        ["/data/second", "stray.shp", "Upload 2 Profiles", 2, "Mask applied", []],
      ],
    ];
    for (const [step, answers, view] of steps) {
      native = answers;
      uploadErrors.set(["p2: failed"]);
      button("Select folder").click();
      await settle();
      expect([step, ...shown()]).toEqual([step, ...view]);
    }
  });

  it("after a failed scan the attribute selects keep their names, so no mask task follows", async () => {
    const empty = JSON.stringify([[[], [], [], []], [{}, {}, {}, {}]]);
    // As the native side answers: a text attribute holds no exaggeration, and a failed scan
    // leaves no lists.
    let lists = update;
    let maskCalls = 0;
    await show({
      apply_mask: () => {
        // A page that asks again and again gets no answer after a while, so the test ends.
        if (++maskCalls > 20) return "never";
        const [, , exaggerationAttribute] = JSON.parse(String(host.calls.at(-1)!.args.newMask)) as unknown[];
        lists = exaggerationAttribute === "author" ? empty : update;
        return exaggerationAttribute === "author" ? { err: "Exaggeration attribute is not a number" } : { ok: maskResult };
      },
      update_main_view: () => ({ ok: lists }),
      upload_profiles: { err: "Exaggeration attribute is not a number" },
    });
    const before = host.calls.length;
    click("#exaggeration_attribute");
    for (let i = 0; i < 4; i++) await settle();
    const masks = host.calls.slice(before).filter((c) => c.command === "apply_mask");
    expect(masks.map((c) => JSON.parse(String(c.args.newMask))[2])).toEqual(["author", "author"]);
    expect(status.get()).toBe("Exaggeration attribute is not a number");
    expect(button("Upload").textContent).toBe("Upload 0 Profiles");
    expect(document.querySelectorAll("select.multi_select")).toHaveLength(0);

    // The upload is refused for the scan's reason; the lists it asks for after its end start no
    // scan either, and the reason stays in the status line.
    const beforeUpload = host.calls.length;
    button("Upload").click();
    for (let i = 0; i < 4; i++) await settle();
    const calls = host.calls.slice(beforeUpload).map((c) => c.command);
    expect(calls).toContain("update_main_view");
    expect(calls).not.toContain("apply_mask");
    expect(status.get()).toBe("Exaggeration attribute is not a number");
  });

  it("shows only the newest scan's outcome when scans overlap", async () => {
    await show({ apply_mask: "never" });
    const scans = () => host.calls.flatMap((call, i) => (call.command === "apply_mask" ? [host.ids[i]!] : []));
    const updatesBefore = host.calls.filter((c) => c.command === "update_main_view").length;
    button("Apply mask").click();
    button("Apply mask").click();
    const [, older, newer] = scans();
    host.reply({ id: older, ok: JSON.stringify([["old"], []]) });
    await settle();
    expect(document.body.textContent).toContain("Profile names (0)");
    expect(host.calls.filter((c) => c.command === "update_main_view")).toHaveLength(updatesBefore);
    host.reply({ id: newer, err: "Invalid mask pattern" });
    await settle();
    expect(status.get()).toBe("Invalid mask pattern");
    expect(document.body.textContent).toContain("Profile names (0)");
    expect(host.calls.filter((c) => c.command === "update_main_view")).toHaveLength(updatesBefore + 1);
  });

  it("sends the masks and the name attribute only while names come from an attribute", async () => {
    await show();
    type("input[spellcheck='false']", "loc_");
    click("#attribute");
    await settle();
    const masks = host.calls.filter((c) => c.command === "apply_mask").map((c) => c.args.newMask);
    expect(masks.at(-1)).toBe('[["loc_","","","","","","",""],"author",null]');
    click("#filename");
    button("Apply mask").click();
    await settle();
    expect(host.calls.filter((c) => c.command === "apply_mask").at(-1)!.args.newMask).toBe(
      '[["loc_","","","","","","",""],null,null]',
    );
  });

  it("Enter in a mask field applies the masks", async () => {
    await show();
    const horizon = document.querySelectorAll<HTMLInputElement>("input[spellcheck='false']")[2]!;
    horizon.value = "H_";
    horizon.dispatchEvent(new Event("input"));
    horizon.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    await settle();
    expect(host.calls.filter((c) => c.command === "apply_mask").at(-1)!.args.newMask).toBe(
      '[["","","H_","","","","",""],null,null]',
    );
  });

  it("applies masks typed but not applied before the upload, and uploads only when their scan succeeds", async () => {
    const cases: { label: string; scan: Answer; calls: string[]; status: string }[] = [
      {
        label: "scan succeeds",
        scan: { ok: maskResult },
        calls: ["apply_mask", "update_main_view", "upload_profiles"],
        status: "1/2 Profiles successfully uploaded.",
      },
      {
        label: "scan fails",
        scan: { err: "regex parse error" },
        calls: ["apply_mask", "update_main_view"],
        status: "regex parse error",
      },
    ];
    for (const c of cases) {
      let scan: Answer = { ok: maskResult };
      await show({ apply_mask: () => scan });
      scan = c.scan;
      type("input[spellcheck='false']", "L_");
      const before = host.calls.length;
      button("Upload").click();
      await settle();
      expect(host.calls.slice(before).map((call) => call.command).slice(0, c.calls.length), c.label).toEqual(c.calls);
      expect(uploads().length, c.label).toBe(c.calls.includes("upload_profiles") ? 1 : 0);
      expect(status.get(), c.label).toBe(c.status);
      expect(button("Upload").disabled, c.label).toBe(false);
      scope.dispose();
      host.stop();
      document.body.replaceChildren();
    }
  });

  it("keeps a mask that holds text in reach after its scan failed and left no location files", async () => {
    const empty = JSON.stringify([[[], [], [], []], [{}, {}, {}, {}]]);
    let scan: Answer = { ok: maskResult };
    let lists: Answer = { ok: update };
    await show({ apply_mask: () => scan, update_main_view: () => lists });
    const fields = () => [...document.querySelectorAll<HTMLInputElement>("input[spellcheck='false']")];
    fields()[4]!.value = "F_(";
    fields()[4]!.dispatchEvent(new Event("input"));
    scan = { err: "Invalid mask pattern" };
    lists = { ok: empty };
    button("Apply mask").click();
    await settle();
    expect(document.body.textContent).toContain("Location Lines (0)");
    expect(fields().map((field) => field.value)).toEqual(["", "", "", "", "F_(", "", "", ""]);
    // Put right, and with no text left in them, they go as before.
    fields()[4]!.value = "";
    fields()[4]!.dispatchEvent(new Event("input"));
    expect(fields()).toHaveLength(2);
  });

  it("Apply Class SRS chooses the class's reference system by position", async () => {
    await show();
    button("Apply Class SRS").click();
    button("Upload").click();
    await settle();
    // The class's system is the second "Dup": its position is sent, not the first match.
    expect(uploads()[0]!.selectedSrsIndex).toBe(2);
  });

  it("uploads the record with absent keys, shows the summary and offers the errors", async () => {
    await show();
    button("Upload").click();
    expect(status.get()).toBe("Uploading profiles ...");
    await settle();
    expect(uploads()).toEqual([
      {
        selectedSrsIndex: 0,
        commitMessage: "mass profile import",
        selectedAttributes:
          '[[["author",[2,[101,null],"String"]],["year",[2,null,"Int"]]],[["unit",[2,[111,"Horizon"],"String"]]],[],[]]',
        autoCreateAttributes: false,
        gatekind: 0.05,
      },
    ]);
    expect(status.get()).toBe("1/2 Profiles successfully uploaded.");
    expect(uploadErrors.get()).toEqual(["p2: failed"]);
  });

  it("sends Pirk, scale to fit, custom exaggeration and leaves excluded attributes out", async () => {
    await show();
    click("#gatekind_scale");
    type("input[step='0.05']", "not a number");
    click("#exaggeration_manual");
    type("input[step='0.5']", "2.5");
    const pirk = document.querySelectorAll<HTMLInputElement>("input[type=checkbox]")[1]!;
    pirk.checked = true;
    pirk.dispatchEvent(new Event("change"));
    const pirkSelect = document.querySelector<HTMLSelectElement>("tr > td > select")!;
    pirkSelect.selectedIndex = 1;
    pirkSelect.dispatchEvent(new Event("input"));
    // Choosing the exaggeration applied the masks again, which renews the attribute lists.
    await settle();
    document.querySelector<HTMLButtonElement>("select.multi_select + br + button")!.click();
    button("Upload").click();
    await settle();
    expect(uploads()).toEqual([
      {
        selectedSrsIndex: 0,
        commitMessage: "mass profile import",
        selectedAttributes: '[[["year",[2,null,"Int"]]],[["unit",[2,[111,"Horizon"],"String"]]],[],[]]',
        autoCreateAttributes: false,
        linkToPirk: 1,
        fixedExaggerationValue: 2.5,
      },
    ]);
  });

  it("a number that does not read stops the upload before any call", async () => {
    await show();
    type("input[step='0.05']", "");
    button("Upload").click();
    await settle();
    expect(status.get()).toBe("Invalid percentage for line checking: cannot parse float from empty string");
    type("input[step='0.05']", "0.1");
    click("#exaggeration_manual");
    type("input[step='0.5']", "1,5");
    await settle();
    button("Upload").click();
    await settle();
    expect(status.get()).toBe("Invalid percentage for profile exaggeration: invalid float literal");
    expect(uploads()).toEqual([]);
    expect(button("Upload").hasAttribute("disabled")).toBe(false);
  });

  it("keeps the upload button disabled while an upload runs, whatever the status line says", async () => {
    await show({ upload_profiles: "never" });
    host.stop();
    host = new FakeHost((call) => {
      if (call.command === "upload_profiles") return "never";
      return call.command === "apply_mask" ? { ok: maskResult } : { ok: update };
    });
    button("Upload").click();
    await settle();
    expect(button("Upload").hasAttribute("disabled")).toBe(true);
    button("Apply mask").click();
    await settle();
    expect(status.get()).toBe("Mask applied");
    expect(button("Upload").hasAttribute("disabled")).toBe(true);
    button("Upload").click();
    expect(uploads()).toHaveLength(1);
    const id = host.ids[host.calls.findIndex((c) => c.command === "upload_profiles")];
    host.reply({ id, err: "Missing user credentials" });
    await settle();
    expect(status.get()).toBe("Missing user credentials");
    expect(button("Upload").hasAttribute("disabled")).toBe(false);
  });

  it("offers no upload while a folder's or a mask's scan runs, until the view shows what it found", async () => {
    await show({ open_folder_dialog: "never", apply_mask: "never" });
    const pending = (command: string) => host.ids[host.calls.map((c) => c.command).lastIndexOf(command)]!;
    host.reply({ id: pending("apply_mask"), ok: maskResult });
    await settle();
    expect([button("Upload").textContent, button("Upload").disabled]).toEqual(["Upload 2 Profiles", false]);

    // The native side scans the chosen folder before it answers, then scans it with the masks.
    const secondFolder = JSON.stringify([["a", "b", "c"], []]);
    const steps: Array<[string, () => void]> = [
      ["folder dialog", () => button("Select folder").click()],
      ["folder answered", () => host.reply({ id: pending("open_folder_dialog"), ok: JSON.stringify("/data/second") })],
      ["mask answered, lists asked for", () => host.reply({ id: pending("apply_mask"), ok: secondFolder })],
    ];
    host.stop();
    host = new FakeHost(() => "never");
    for (const [step, act] of steps) {
      act();
      await settle();
      const shown = [step, button("Upload").textContent, button("Upload").disabled];
      button("Upload").click();
      expect([...shown, uploads().length]).toEqual([step, "Upload 2 Profiles", true, 0]);
    }
    host.reply({ id: pending("update_main_view"), ok: update });
    await settle();
    expect([button("Upload").textContent, button("Upload").disabled]).toEqual(["Upload 3 Profiles", false]);
  });

  it("starts one upload per double-click, from the click on, and another after the desktop's double-click time", async () => {
    document.documentElement.dataset.doubleClickTime = "60000";
    try {
      await show();
      button("Upload").click();
      // Disabled by the click itself, before the native side has even seen the call.
      expect(button("Upload").hasAttribute("disabled")).toBe(true);
      await settle();
      expect(status.get()).toBe("1/2 Profiles successfully uploaded.");
      expect(button("Upload").hasAttribute("disabled")).toBe(false);
      // The upload ended before the second click of a double-click: that click is ignored.
      button("Upload").click();
      expect(status.get()).toBe("1/2 Profiles successfully uploaded.");
      await settle();
      expect(uploads()).toHaveLength(1);
      // Clicks further apart than the desktop's double-click time are two uploads.
      document.documentElement.dataset.doubleClickTime = "0";
      button("Upload").click();
      expect(status.get()).toBe("Uploading profiles ...");
      await settle();
      expect(uploads()).toHaveLength(2);
    } finally {
      delete document.documentElement.dataset.doubleClickTime;
    }
  });

  it("ignores the second click the desktop reports as part of a double-click", async () => {
    document.documentElement.dataset.doubleClickTime = "0";
    try {
      await show();
      button("Upload").dispatchEvent(new MouseEvent("click", { detail: 2 }));
      await settle();
      expect(uploads()).toHaveLength(0);
    } finally {
      delete document.documentElement.dataset.doubleClickTime;
    }
  });

  it("after an upload lists the attributes as the class now has them", async () => {
    const created = JSON.stringify([
      [["L1.shp"], ["H1.shp", "H2.shp"], [], []],
      [{ year: [2, [102, null], "Int"], author: [2, [101, null], "String"] }, { unit: [2, [111, "Horizon"], "String"] }, {}, {}],
    ]);
    let uploaded = false;
    await show({
      upload_profiles: () => {
        uploaded = true;
        return { ok: JSON.stringify([2, 2, []]) };
      },
      update_main_view: () => ({ ok: uploaded ? created : update }),
    });
    const options = () => [...document.querySelector<HTMLSelectElement>("select.multi_select")!.options].map((o) => o.textContent);
    expect(options()).toEqual(["author: String (2)", "*year: Int (2)"]);
    const before = host.calls.length;
    button("Upload").click();
    await settle();
    expect(host.calls.slice(before).map((c) => c.command)).toEqual([
      "upload_profiles",
      "get_fc_description",
      "update_main_view",
    ]);
    expect(host.calls.at(-2)!.args).toEqual({ selectedFc: 0 });
    expect(options()).toEqual(["author: String (2)", "year: Int (2)"]);
  });

  it("after a restart says so in the status line until an answer replaces it", async () => {
    document.documentElement.dataset.viewRestarted = "true";
    try {
      host = new FakeHost((call: Call) =>
        call.command === "is_logged_in"
          ? { ok: true }
          : call.command === "apply_mask"
            ? { err: "No folder selected!" }
            : call.command === "setup_main_view"
              ? { ok: setup }
              : call.command === "update_main_view"
                ? { ok: JSON.stringify([[[], [], [], []], [{}, {}, {}, {}]]) }
                : { ok: null },
      );
      scope = new Scope();
      const root = rootView(scope, document.body, { login: loginView, main: mainView });
      await settle();
      expect(document.querySelector("div.error > div")!.textContent).toBe(`Status: ${viewRestartedText}`);
      expect(host.calls.map((c) => c.command)).not.toContain("apply_mask");
      expect(selects()[0]!.options[0]!.textContent).toBe("Geological profiles");
      button("Apply mask").click();
      await settle();
      expect(root.status_message.get()).toBe("No folder selected!");
    } finally {
      delete document.documentElement.dataset.viewRestarted;
    }
  });

  it("after a restart shows that the upload the page before started runs, and how it ended", async () => {
    const cases: { label: string; state: unknown; end?: unknown; status: string; errors: string[] }[] = [
      {
        label: "it ends after the restart",
        state: { running: true },
        end: { running: false, answer: { ok: JSON.stringify([2, 3, ["p3: refused"]]) } },
        status: "2/3 Profiles successfully uploaded.",
        errors: ["p3: refused"],
      },
      {
        label: "it fails after the restart",
        state: { running: true },
        end: { running: false, answer: { err: "The upload was stopped: 1 of 3 profiles were stored." } },
        status: "The upload was stopped: 1 of 3 profiles were stored.",
        errors: [],
      },
      // An end that came before this page, which the page before may or may not have shown.
      {
        label: "it ended before the restart",
        state: { running: false, answer: { ok: JSON.stringify([3, 4, ["p4: refused"]]) } },
        status: `${viewRestartedText} 3/4 Profiles successfully uploaded.`,
        errors: ["p4: refused"],
      },
      {
        label: "it failed before the restart",
        state: { running: false, answer: { err: "The upload was stopped: 1 of 3 profiles were stored." } },
        status: `${viewRestartedText} The upload was stopped: 1 of 3 profiles were stored.`,
        errors: [],
      },
      { label: "no upload to show", state: { running: false }, status: viewRestartedText, errors: [] },
    ];
    document.documentElement.dataset.viewRestarted = "true";
    try {
      for (const c of cases) {
        host = new FakeHost((call: Call) => {
          switch (call.command) {
            case "is_logged_in":
              return { ok: true };
            case "setup_main_view":
              return { ok: setup };
            case "update_main_view":
              return { ok: update };
            case "get_upload_state":
              return { ok: c.state };
            case "wait_for_upload_end":
              return "never";
            default:
              return { ok: null };
          }
        });
        scope = new Scope();
        const root = rootView(scope, document.body, { login: loginView, main: mainView });
        await settle();
        if (c.end !== undefined) {
          expect(root.status_message.get(), c.label).toBe("Uploading profiles ...");
          expect(button("Upload").hasAttribute("disabled"), c.label).toBe(true);
          button("Upload").click();
          await settle();
          expect(uploads(), c.label).toEqual([]);
          const id = host.ids[host.calls.findIndex((call) => call.command === "wait_for_upload_end")];
          host.reply({ id, ok: c.end });
          await settle();
        }
        expect(root.status_message.get(), c.label).toBe(c.status);
        expect(root.upload_errors.get(), c.label).toEqual(c.errors);
        expect(button("Upload").hasAttribute("disabled"), c.label).toBe(false);
        scope.dispose();
        host.stop();
        document.body.replaceChildren();
      }
    } finally {
      delete document.documentElement.dataset.viewRestarted;
    }
  });

  it("a failed set-up stops loading, keeps its reason and offers Reload and Log in again", async () => {
    const reason = "Loading the feature classes failed: status: DeadlineExceeded, message: \"Deadline Exceeded\"";
    let setupAnswer: Answer = { err: reason };
    host = new FakeHost((call: Call) => {
      switch (call.command) {
        case "is_logged_in":
          return { ok: true };
        case "setup_main_view":
          return setupAnswer;
        case "get_fc_description":
          // As the native side answers: without a set-up there is no user data.
          return setupAnswer !== "never" && "ok" in setupAnswer ? { ok: null } : { err: "No userdata retrieved" };
        case "update_main_view":
          return { ok: update };
        case "apply_mask":
          return { err: "No folder selected!" };
        case "get_stored_credentials":
          return { ok: JSON.stringify({ host: "kel", port: 50051, user: "ann", password: "", cert_path: "/ca.crt", store_password: false }) };
        default:
          return "never";
      }
    });
    scope = new Scope();
    const root = rootView(scope, document.body, { login: loginView, main: mainView });
    const options = () => selects().map((s) => [...s.options].map((o) => o.textContent));
    await settle();
    expect(options()).toEqual([[], []]);
    expect(root.status_message.get()).toBe(reason);
    // The reason stays in sight when other answers write the status line.
    expect(document.querySelector(".set_up_failure")!.textContent).toBe(` ${reason} Log in again`);
    expect(button("Log in again")).toBeDefined();

    // Reload tries again: loading shows while it runs, and its answer fills the lists.
    setupAnswer = "never";
    button("Reload").click();
    expect(options()).toEqual([["Loading ..."], ["Loading ..."]]);
    const id = host.ids[host.calls.map((c) => c.command).lastIndexOf("setup_main_view")];
    setupAnswer = { ok: setup };
    host.reply({ id, ok: setup });
    await settle();
    expect(options()).toEqual([
      ["Geological profiles", "Archive"],
      ["ETRS89", "Dup", "Dup"],
    ]);
    expect(button("Log in again")).toBeUndefined();
    expect(document.querySelector(".set_up_failure")).toBeNull();
    // The status line no longer says that loading failed.
    expect(root.status_message.get()).toBe(setUpLoadedText);

    // A set-up that succeeds replaces only its own failure: a scan's failure written since stays.
    setupAnswer = { err: reason };
    button("Reload").click();
    await settle();
    expect(root.status_message.get()).toBe(reason);
    button("Apply mask").click();
    await settle();
    expect(root.status_message.get()).toBe("No folder selected!");
    setupAnswer = { ok: setup };
    button("Reload").click();
    await settle();
    expect(document.querySelector(".set_up_failure")).toBeNull();
    expect(root.status_message.get()).toBe("No folder selected!");

    // A later failure keeps the lists the native side still holds, and offers a new login, which
    // shows the login view filled with the stored login.
    setupAnswer = { err: reason };
    button("Reload").click();
    await settle();
    expect(options()).toEqual([
      ["Geological profiles", "Archive"],
      ["ETRS89", "Dup", "Dup"],
    ]);
    expect(root.status_message.get()).toBe(reason);
    button("Log in again").click();
    await settle();
    expect(root.logged_in.get()).toBe(false);
    // The failure was the login's that the user left.
    expect(root.status_message.get()).toBe("Idle");
    expect(button("Connect")).toBeDefined();
    expect(document.querySelector<HTMLInputElement>("input")!.value).toBe("kel");
  });

  it("shows rejections unchanged and a set-up answer that does not parse as the reader's text", async () => {
    await show({ setup_main_view: { ok: "[[" }, apply_mask: { err: "No folder selected!" } });
    expect(host.calls.some((c) => c.command === "get_fc_description")).toBe(true);
    expect(status.get()).not.toBe("Idle");
    status.set("Idle");
    button("Reload").click();
    await settle();
    expect(status.get()).toMatch(/JSON|Unexpected|end/i);
  });
});

describe("upload arguments", () => {
  const choices: UploadChoices = {
    srsIndex: 1,
    commitMessage: "m",
    attributeLists: [[], [], [], []],
    autoCreate: true,
    addToPirk: false,
    pirkIndex: 3,
    gatekind: 0,
    marginText: "1.5",
    exaggeration: 2,
    exaggerationText: "nonsense",
  };

  it("reads the margin strictly and leaves out what the choices do not ask for", () => {
    expect(planUpload(choices)).toEqual({
      ok: true,
      args: {
        selectedSrsIndex: 1,
        commitMessage: "m",
        selectedAttributes: "[[],[],[],[]]",
        autoCreateAttributes: true,
        gatekind: 1.5,
        linkToPirk: undefined,
        fixedExaggerationValue: undefined,
      },
    });
    expect(planUpload({ ...choices, gatekind: 1, marginText: "x" })).toMatchObject({ ok: true, args: { gatekind: undefined } });
  });

  it.each([
    ["1.5", 1.5],
    ["-2", -2],
    ["+.5", 0.5],
    ["1.", 1],
    ["1e3", 1000],
    ["2.5E-1", 0.25],
  ])("reads %s", (text, value) => {
    expect(readFloat(text)).toEqual({ ok: true, value });
  });

  it.each([
    ["", "cannot parse float from empty string"],
    [" 1", "invalid float literal"],
    ["1,5", "invalid float literal"],
    ["inf", "invalid float literal"],
    ["NaN", "invalid float literal"],
    ["0x10", "invalid float literal"],
    [".", "invalid float literal"],
    ["1e", "invalid float literal"],
  ])("refuses %j", (text, error) => {
    expect(readFloat(text)).toEqual({ ok: false, error });
  });

  it("refuses an update that is not four file lists and four attribute tables", () => {
    expect(readMainViewUpdate(JSON.stringify([[[], [], []], [{}, {}, {}, {}]])).ok).toBe(false);
    expect(readMainViewUpdate(JSON.stringify([[[], [], [], []], [{}, {}, {}, { a: [1, 2, "Int"] }]])).ok).toBe(false);
    expect(readMainViewUpdate(update).ok).toBe(true);
  });
});
