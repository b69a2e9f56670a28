import { useLayoutEffect, useRef, useState } from 'react';
import type { PhotoRecord } from '../../bridge/records';
import { BlurryRow, blurryRowHeight } from './BlurryRow';

export interface BlurryListProps {
  files: readonly PhotoRecord[];
  selectedFileId: string | null;
  locked?: boolean;
  onToggleMark: (id: string) => void;
  onSelect: (id: string) => void;
}

const overscan = 8;
// Until the scroller is measured (and in test documents, which lay nothing out).
const fallbackHeight = 800;

/**
 * One framed list with a line between rows. A scan can answer thousands of photos: only the
 * rows in view, and a few around them, are drawn.
 */
export function BlurryList({ files, selectedFileId, locked = false, onToggleMark, onSelect }: BlurryListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(fallbackHeight);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () => setHeight(element.clientHeight || fallbackHeight);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // A slot is a row and the line above it; the first slot's line is the frame's own.
  const slot = blurryRowHeight + 1;
  const first = Math.max(0, Math.floor(scrollTop / slot) - overscan);
  const last = Math.min(files.length, Math.ceil((scrollTop + height) / slot) + overscan);
  const rows = [];
  for (let i = first; i < last; i++) {
    const file = files[i]!;
    rows.push(
      <div
        key={file.id}
        className={`absolute inset-x-0 ${i > 0 ? 'border-t border-border' : ''}`}
        style={{ top: i * slot - (i > 0 ? 1 : 0), height: i > 0 ? slot : blurryRowHeight }}
      >
        <BlurryRow
          file={file}
          selected={file.id === selectedFileId}
          locked={locked}
          onToggleMark={onToggleMark}
          onSelect={onSelect}
        />
      </div>,
    );
  }

  return (
    <div
      ref={scroller}
      data-testid="blurry-list"
      className="min-h-0 flex-1 overflow-y-auto p-4"
      onScroll={(event) => setScrollTop(Math.max(0, event.currentTarget.scrollTop - 16))}
    >
      <div
        className="relative overflow-hidden rounded-lg border border-border bg-surface"
        style={{ height: files.length * slot - 1 + 2 }}
      >
        {rows}
      </div>
    </div>
  );
}
