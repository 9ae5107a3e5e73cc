// Plays the shell's bridge script in tests: answers each invoke event with a reply event.
import { invokeEvent, replyEvent } from "../src/bridge";

export type Call = { command: string; args: Record<string, unknown> };
export type Answer = { ok: unknown } | { err: string } | "never";

export class FakeHost {
  calls: Call[] = [];
  ids: number[] = [];
  private readonly listener = (event: Event) => {
    const { id, command, args } = JSON.parse((event as CustomEvent<string>).detail) as Call & {
      id: number;
    };
    this.calls.push({ command, args });
    this.ids.push(id);
    const answer = this.answer({ command, args });
    if (answer === "never") return;
    queueMicrotask(() => this.reply({ id, ...answer }));
  };

  constructor(private answer: (call: Call) => Answer) {
    document.addEventListener(invokeEvent, this.listener);
  }

  reply(reply: object): void {
    document.dispatchEvent(new CustomEvent(replyEvent, { detail: JSON.stringify(reply) }));
  }

  stop(): void {
    document.removeEventListener(invokeEvent, this.listener);
  }
}

export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
