import type { ReactNode } from 'react';

export interface SegmentOption<T> {
  value: T;
  label: ReactNode;
}

export interface SegmentedControlProps<T> {
  options: readonly SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
  /** What the strip chooses, for assistive technology. */
  ariaLabel: string;
}

export function SegmentedControl<T extends string>({ options, value, onChange, ariaLabel }: SegmentedControlProps<T>) {
  return (
    <div className="flex w-full shrink-0 overflow-hidden rounded-md border border-border" role="group" aria-label={ariaLabel}>
      {options.map((option) => {
        const selected = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            aria-pressed={selected}
            // The selected option reports too: the caller decides whether that changes anything.
            onClick={() => onChange(option.value)}
            className={`flex-1 basis-0 px-2 py-1.5 text-xs font-medium transition-colors ${
              selected ? 'bg-accent text-white' : 'bg-surface text-text-muted hover:text-text'
            }`}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
