import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export interface WindowedRowsProps {
  count: number;
  rowHeight: number;
  /** Lists up to this long are drawn whole. */
  windowFrom?: number;
  /** Column count, for the spacer rows. */
  columns: number;
  header: ReactNode;
  renderRow: (index: number) => ReactNode;
}

const overscan = 10;

/** A scrolling table that draws only the rows in view once the list is long. */
export function WindowedRows({ count, rowHeight, windowFrom = 200, columns, header, renderRow }: WindowedRowsProps) {
  const scroller = useRef<HTMLDivElement>(null);
  // The first row in view, not the scroll offset: a scroll within a row draws nothing anew.
  const [topRow, setTopRow] = useState(0);
  const [height, setHeight] = useState(600);
  const windowed = count > windowFrom;

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element || !windowed) return;
    const measure = () => setHeight(element.clientHeight || 600);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [windowed]);

  let first = 0;
  let last = count;
  if (windowed) {
    first = Math.max(0, topRow - overscan);
    last = Math.min(count, topRow + Math.ceil(height / rowHeight) + 1 + overscan);
  }
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) rows.push(renderRow(i));

  return (
    <div
      ref={scroller}
      className="min-h-0 flex-1 overflow-auto"
      onScroll={windowed ? (event) => setTopRow(Math.floor(event.currentTarget.scrollTop / rowHeight)) : undefined}
    >
      <table className="w-full table-fixed border-collapse text-sm">
        {header}
        <tbody>
          {first > 0 && (
            <tr aria-hidden="true" style={{ height: first * rowHeight }}>
              <td colSpan={columns} />
            </tr>
          )}
          {rows}
          {last < count && (
            <tr aria-hidden="true" style={{ height: (count - last) * rowHeight }}>
              <td colSpan={columns} />
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
}
