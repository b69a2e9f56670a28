/**
 * Resolves once the web view has had the chance to paint: after the next frame, or after
 * `fallbackMs` when no frame comes (a hidden window has none).
 */
export function afterPaint(fallbackMs = 100): Promise<void> {
  return new Promise((resolve) => {
    let settled = false;
    const finish = () => {
      if (settled) return;
      settled = true;
      resolve();
    };
    // The frame's callbacks run before its painting; the task after them runs after it.
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(finish, 0));
    setTimeout(finish, fallbackMs);
  });
}
