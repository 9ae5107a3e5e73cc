import { afterEach, describe, expect, it } from "vitest";

import {
  invoke,
  invokeGetFcDescription,
  invokeIsLoggedIn,
  invokeLogIn,
  invokeUploadProfiles,
} from "../src/bridge";
import { FakeHost } from "./fake_host";

let host: FakeHost;
afterEach(() => host.stop());

describe("bridge", () => {
  it("sends the log-in record under the command's keys", async () => {
    host = new FakeHost(() => ({ ok: null }));
    await invokeLogIn("kel", 8443, "ann", "pw", "/ca.crt", true);
    expect(host.calls).toEqual([
      {
        command: "log_in",
        args: { host: "kel", port: 8443, user: "ann", password: "pw", certPath: "/ca.crt", storePassword: true },
      },
    ]);
  });

  it("leaves absent optional members out of the upload record", async () => {
    host = new FakeHost(() => ({ ok: "[0,0,[]]" }));
    await invokeUploadProfiles(1, "msg", "{}", false);
    await invokeUploadProfiles(1, "msg", "{}", true, 2, 0.5, 3);
    expect(host.calls.map((call) => call.args)).toEqual([
      { selectedSrsIndex: 1, commitMessage: "msg", selectedAttributes: "{}", autoCreateAttributes: false },
      {
        selectedSrsIndex: 1,
        commitMessage: "msg",
        selectedAttributes: "{}",
        autoCreateAttributes: true,
        linkToPirk: 2,
        gatekind: 0.5,
        fixedExaggerationValue: 3,
      },
    ]);
  });

  it("resolves with the native value and rejects with the native text unchanged", async () => {
    host = new FakeHost((call) =>
      call.command === "is_logged_in" ? { ok: true } : { err: "command nope not found" },
    );
    await expect(invokeIsLoggedIn()).resolves.toBe(true);
    await expect(invoke("nope")).rejects.toBe("command nope not found");
  });

  it("settles each call once and ignores replies for unknown calls", async () => {
    host = new FakeHost(() => "never");
    const outcomes: string[] = [];
    const call = invokeGetFcDescription(0).then(
      () => outcomes.push("resolved"),
      () => outcomes.push("rejected"),
    );
    expect(host.calls).toEqual([{ command: "get_fc_description", args: { selectedFc: 0 } }]);
    host.reply({ id: 999999, ok: 1 });
    host.reply({ id: "garbage" });
    const id = host.ids[0];
    host.reply({ id, err: "first" });
    host.reply({ id, ok: "second" });
    await call;
    expect(outcomes).toEqual(["rejected"]);
  });
});
