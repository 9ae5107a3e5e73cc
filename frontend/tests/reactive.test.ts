import { describe, expect, it } from "vitest";

import { Scope, signal } from "../src/reactive";
import { flush } from "./fake_host";

describe("reactive core", () => {
  it("re-runs an effect on every write, equal values included", () => {
    const scope = new Scope();
    const value = signal(1);
    const seen: number[] = [];
    scope.effect(() => seen.push(value.get()));
    value.set(2);
    value.set(2);
    expect(seen).toEqual([1, 2, 2]);
  });

  it("stops effects when their scope is disposed", () => {
    const scope = new Scope();
    const value = signal("a");
    const seen: string[] = [];
    scope.effect(() => seen.push(value.get()));
    scope.dispose();
    value.set("b");
    expect(seen).toEqual(["a"]);
  });

  it("keeps an answer from a task whose scope is gone", async () => {
    const scope = new Scope();
    let resolve!: (value: string) => void;
    const answer = new Promise<string>((r) => (resolve = r));
    const seen: string[] = [];
    scope.task(async (settled) => {
      seen.push(await settled(answer));
    });
    scope.dispose();
    resolve("late");
    await flush();
    expect(seen).toEqual([]);
  });
});
