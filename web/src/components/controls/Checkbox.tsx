import type { MouseEvent, ReactNode } from 'react';

export interface CheckboxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: ReactNode;
  /** Keeps the click from also reaching a clickable card or row around the box. */
  stopPropagation?: boolean;
  tone?: 'accent' | 'danger';
  title?: string;
  /** The accessible name when there is no visible label. */
  ariaLabel?: string;
}

export function Checkbox({
  checked,
  onChange,
  label,
  stopPropagation = false,
  tone = 'accent',
  title,
  ariaLabel,
}: CheckboxProps) {
  const stop = stopPropagation ? (event: MouseEvent) => event.stopPropagation() : undefined;
  return (
    <label
      className="inline-flex cursor-pointer items-center gap-2 text-xs text-text select-none"
      onClick={stop}
      title={title}
    >
      <input
        type="checkbox"
        className={`h-4 w-4 shrink-0 cursor-pointer ${tone === 'danger' ? 'accent-red-500' : 'accent-accent'}`}
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
        aria-label={ariaLabel}
      />
      {label !== undefined && <span>{label}</span>}
    </label>
  );
}
