// The page's own copy of the script interface that the window shell injects as
// `window.__pelisto`. Nothing of it is declared globally: the page reaches it only here.

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => unknown;

export interface ShellInterface {
  /** Sends a command; resolves with its JSON answer or rejects with its error (a plain text). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves once the subscription is registered, with the function that removes it. */
  listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten>;
}

const shellKey = '__pelisto';

export function shellInterface(): ShellInterface | undefined {
  if (typeof window === 'undefined') return undefined;
  const candidate = (window as unknown as Record<string, unknown>)[shellKey];
  return candidate && typeof candidate === 'object' ? (candidate as ShellInterface) : undefined;
}

/** The shell's drag-and-drop events of the page's web view, as the sources screen hears them. */
export const dragEvents = {
  enter: 'drag-enter',
  over: 'drag-over',
  leave: 'drag-leave',
  drop: 'drag-drop',
} as const;

export interface DragPayload {
  paths?: string[];
  position?: { x: number; y: number };
}
