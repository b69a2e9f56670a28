import type { ReactNode } from 'react';

/** Stands in for a screen until that screen is built. */
export function ScreenPlaceholder({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section aria-label={title} className="flex min-h-0 flex-1 flex-col items-center justify-center gap-4">
      <h1 className="text-lg font-semibold">{title}</h1>
      {children && <div className="flex gap-2">{children}</div>}
    </section>
  );
}
