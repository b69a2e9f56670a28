import { vi } from 'vitest';
import type { ShellEvent } from '../bridge/shell';

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/** A stand-in for the window shell's script interface, installed on `window` for one test. */
export function installFakeShell(answers: Record<string, Answer> = {}) {
  const listeners = new Map<string, Set<(event: ShellEvent<unknown>) => void>>();
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    if (!(cmd in answers)) throw `Command ${cmd} not found`;
    const answer = answers[cmd];
    const value = typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
    // Answers cross the channel as JSON: the page never holds the fake's own objects.
    return value instanceof Error ? Promise.reject(value.message) : structuredClone(await value);
  });
  const unlisten = vi.fn();
  const fake = {
    invoke,
    unlisten,
    async listen(event: string, handler: (event: ShellEvent<unknown>) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => {
        unlisten(event);
        listeners.get(event)?.delete(handler);
      };
    },
    emit(event: string, payload: unknown) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload: structuredClone(payload) });
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    /** The argument objects sent with `cmd`, in order. */
    calls: (cmd: string) => invoke.mock.calls.filter((call) => call[0] === cmd).map((call) => call[1]),
  };
  (window as unknown as Record<string, unknown>).__pelisto = fake;
  return fake;
}

export function removeFakeShell(): void {
  delete (window as unknown as Record<string, unknown>).__pelisto;
}

export type FakeShell = ReturnType<typeof installFakeShell>;
