import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import type { PhotoGroup } from '../../bridge/records';
import { Checkbox } from '../../components/controls';
import { formatDateTime, formatResolution, formatSize } from '../../utils/format';
import { tableRowHeight } from './layout';
import { shownText } from '../../utils/pathText';

// Each fixed column fits its values whole (a date is the widest) and its head in nearly every
// interface language; the name takes what is left and keeps a dozen letters in the smallest window.
const columns = {
  photos: '4.75rem minmax(5rem,1fr) 5rem 7.75rem 6.5rem 4.75rem',
  files: '4.75rem minmax(5rem,1fr) 5rem 7.75rem',
};

export interface TableRowsProps {
  group: PhotoGroup;
  /** Rows from `start` to before `end`; row 0 is the head, row i the file i - 1. */
  start: number;
  end: number;
  photoColumns: boolean;
  selectedId: string | null;
  /** A delete runs: the ticks show the marks and take no change. */
  locked?: boolean;
  onToggle: (id: string) => void;
  onSelect: (id: string) => void;
}

/** A slice of one group's table: the slices of a group stack into one framed box. */
export const TableRows = memo(function TableRows({ group, start, end, photoColumns, selectedId, locked = false, onToggle, onSelect }: TableRowsProps) {
  const { t } = useTranslation();
  const rows = group.files.length + 1;
  const grid = { gridTemplateColumns: photoColumns ? columns.photos : columns.files, height: tableRowHeight };
  const frame = `${start === 0 ? 'rounded-t-md border-t' : ''} ${end === rows ? 'rounded-b-md border-b' : ''}`;
  const cells = [];
  for (let row = start; row < end; row++) {
    const last = row === rows - 1;
    if (row === 0) {
      cells.push(
        <div key="head" role="row" className="grid items-center border-b px-2 text-xs font-medium text-text-muted" style={grid}>
          {['delete', 'name', 'size', 'date', ...(photoColumns ? ['resolution', 'sharpness'] : [])].map((column) => {
            const head = t(`table.${column}`);
            // A head cut short in a long language shows whole on hover.
            return (
              <span key={column} role="columnheader" className="truncate px-1" title={head}>
                {head}
              </span>
            );
          })}
        </div>,
      );
      continue;
    }
    const file = group.files[row - 1]!;
    const withImage = file.width > 0;
    cells.push(
      <div
        key={file.id}
        role="row"
        data-id={file.id}
        aria-selected={file.id === selectedId}
        className={`grid cursor-pointer items-center px-2 text-xs ${last ? '' : 'border-b'} ${
          file.id === selectedId ? 'bg-blue-50' : 'hover:bg-gray-50'
        }`}
        style={grid}
        onClick={() => onSelect(file.id)}
      >
        <span role="cell" className="px-1">
          <Checkbox checked={file.marked} onChange={() => onToggle(file.id)} disabled={locked} stopPropagation tone="danger" ariaLabel={shownText(file.name)} />
        </span>
        <span role="cell" className="flex min-w-0 items-center gap-1.5 px-1" title={shownText(file.path)}>
          {file.isBest && <span data-testid="best-dot" className="h-2 w-2 shrink-0 rounded-full bg-green-500" />}
          <span className="truncate" dir="auto">
            {shownText(file.name)}
          </span>
        </span>
        {/* Sizes, dates and resolutions read left to right on a right-to-left page too. */}
        <span role="cell" dir="ltr" className="truncate px-1 rtl:text-right">
          {formatSize(file.size)}
        </span>
        <span role="cell" dir="ltr" className="truncate px-1 rtl:text-right">
          {formatDateTime(file.mtime)}
        </span>
        {photoColumns && (
          <>
            <span role="cell" dir="ltr" className="truncate px-1 rtl:text-right">
              {withImage ? formatResolution(file.width, file.height) : '—'}
            </span>
            <span role="cell" className="truncate px-1">{withImage ? Math.round(file.blurScore ?? 0) : '—'}</span>
          </>
        )}
      </div>,
    );
  }
  return (
    <div role="rowgroup" className={`overflow-hidden border-x bg-surface ${frame}`}>
      {cells}
    </div>
  );
});
