// A small reactive core: values, effects that re-run when a value they read is written,
// and scopes that own effects and page tasks for as long as their view is shown.
//
// Every write counts as a change, also a write of an equal value.

type Effect = { run(): void; sources: Set<Set<Effect>>; disposed: boolean };

let running: Effect | null = null;

export interface Signal<T> {
  get(): T;
  set(value: T): void;
}

export function signal<T>(initial: T): Signal<T> {
  let value = initial;
  const observers = new Set<Effect>();
  return {
    get() {
      if (running) {
        observers.add(running);
        running.sources.add(observers);
      }
      return value;
    },
    set(next) {
      value = next;
      for (const observer of [...observers]) observer.run();
    },
  };
}

export class Scope {
  private cleanups: Array<() => void> = [];
  private alive = true;

  get disposed(): boolean {
    return !this.alive;
  }

  onDispose(cleanup: () => void): void {
    if (this.alive) this.cleanups.push(cleanup);
    else cleanup();
  }

  dispose(): void {
    if (!this.alive) return;
    this.alive = false;
    for (const cleanup of this.cleanups.splice(0).reverse()) cleanup();
  }

  // Runs `body` now and again whenever a value it read is written, until disposed.
  effect(body: () => void): void {
    const effect: Effect = {
      sources: new Set(),
      disposed: false,
      run: () => {
        if (effect.disposed) return;
        untrack(effect);
        const outer = running;
        running = effect;
        try {
          body();
        } finally {
          running = outer;
        }
      },
    };
    this.onDispose(() => {
      effect.disposed = true;
      untrack(effect);
    });
    effect.run();
  }

  // Starts a page task. `settled` passes an answer on only while the scope lives, so
  // a task whose view is gone never sees the answer it was waiting for.
  task(body: (settled: <T>(pending: Promise<T>) => Promise<T>) => Promise<void>): void {
    const settled = <T>(pending: Promise<T>): Promise<T> =>
      new Promise<T>((resolve, reject) => {
        pending.then(
          (value) => {
            if (this.alive) resolve(value);
          },
          (error: unknown) => {
            if (this.alive) reject(error);
          },
        );
      });
    body(settled).catch((error: unknown) => {
      if (this.alive) console.error("page task failed", error);
    });
  }
}

// Runs `body` without making the running effect depend on what it reads.
export function untracked<T>(body: () => T): T {
  const outer = running;
  running = null;
  try {
    return body();
  } finally {
    running = outer;
  }
}

function untrack(effect: Effect): void {
  for (const observers of effect.sources) observers.delete(effect);
  effect.sources.clear();
}
