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
  disabled?: boolean;
}

export function Checkbox({
  checked,
  onChange,
  label,
  stopPropagation = false,
  tone = 'accent',
  title,
  ariaLabel,
  disabled = false,
}: CheckboxProps) {
  const stop = stopPropagation ? (event: MouseEvent) => event.stopPropagation() : undefined;
  return (
    <label
      className={`inline-flex items-center gap-2 text-xs text-text select-none ${disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer'}`}
      onClick={stop}
      title={title}
    >
      <input
        type="checkbox"
        className={`h-4 w-4 shrink-0 ${disabled ? 'cursor-not-allowed' : 'cursor-pointer'} ${tone === 'danger' ? 'accent-red-500' : 'accent-accent'}`}
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
        aria-label={ariaLabel}
      />
      {label !== undefined && <span>{label}</span>}
    </label>
  );
}
