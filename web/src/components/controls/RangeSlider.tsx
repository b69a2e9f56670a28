import type { ReactNode } from 'react';

/** The value on the slider's grid of steps, within its ends. */
export function snapToStep(value: number, min: number, max: number, step: number): number {
  const snapped = min + Math.round((value - min) / step) * step;
  return Math.min(max, Math.max(min, snapped));
}

export interface RangeSliderProps {
  min: number;
  max: number;
  step?: number;
  value: number;
  onChange: (value: number) => void;
  caption?: ReactNode;
  leftLabel?: ReactNode;
  rightLabel?: ReactNode;
  ariaLabel?: string;
}

// A track without its native look keeps the native thumb, which WebKitGTK draws white whatever
// the accent colour: the thumb gets its own look too.
// (Written out whole: the style sheet is built from the class names found in the source.)
const thumb =
  '[&::-webkit-slider-thumb]:h-4 [&::-webkit-slider-thumb]:w-4 [&::-webkit-slider-thumb]:appearance-none [&::-webkit-slider-thumb]:rounded-full [&::-webkit-slider-thumb]:border-2 [&::-webkit-slider-thumb]:border-solid [&::-webkit-slider-thumb]:border-white [&::-webkit-slider-thumb]:bg-accent [&::-webkit-slider-thumb]:shadow ' +
  '[&::-moz-range-thumb]:h-4 [&::-moz-range-thumb]:w-4 [&::-moz-range-thumb]:rounded-full [&::-moz-range-thumb]:border-2 [&::-moz-range-thumb]:border-solid [&::-moz-range-thumb]:border-white [&::-moz-range-thumb]:bg-accent [&::-moz-range-thumb]:shadow';

export function RangeSlider({ min, max, step = 1, value, onChange, caption, leftLabel, rightLabel, ariaLabel }: RangeSliderProps) {
  return (
    <div className="flex w-full flex-col gap-1">
      {caption !== undefined && <div className="text-center text-xs font-medium">{caption}</div>}
      <input
        type="range"
        className={`h-1.5 w-full cursor-pointer appearance-none rounded-full bg-border accent-accent ${thumb}`}
        min={min}
        max={max}
        step={step}
        value={value}
        aria-label={ariaLabel}
        onChange={(event) => onChange(snapToStep(Number(event.target.value), min, max, step))}
      />
      {(leftLabel !== undefined || rightLabel !== undefined) && (
        <div className="flex justify-between text-[11px] text-text-muted">
          <span>{leftLabel}</span>
          <span>{rightLabel}</span>
        </div>
      )}
    </div>
  );
}
