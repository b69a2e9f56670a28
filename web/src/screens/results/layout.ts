// Where each part of the groups sits in the scrolling area, so that only the parts in view
// are drawn. Every part has a fixed height: a group's title line, one row of its cards, or
// one row of its table.
import type { PhotoGroup } from '../../bridge/records';

export type CardSize = 'large' | 'small';
export type ViewMode = CardSize | 'table';

/** Outer card sizes in pixels; the picture is 8 rem (large) or 6 rem (small) high. */
export const cardSizes: Record<CardSize, { width: number; height: number; picture: number }> = {
  large: { width: 160, height: 180, picture: 128 },
  small: { width: 112, height: 128, picture: 96 },
};

export const areaPadding = 16;
export const cardGap = 12;
export const titleHeight = 32;
export const groupSpace = 20;
export const tableRowHeight = 32;

export type LayoutItem =
  | { kind: 'title'; key: string; top: number; height: number; group: number }
  | { kind: 'cards' | 'tableRows'; key: string; top: number; height: number; group: number; start: number; end: number };

export interface Layout {
  items: LayoutItem[];
  height: number;
}

export function cardsPerRow(contentWidth: number, size: CardSize): number {
  const { width } = cardSizes[size];
  return Math.max(1, Math.floor((contentWidth + cardGap) / (width + cardGap)));
}

/** The parts of every group from the top; one pass over the groups. */
export function layoutGroups(groups: readonly PhotoGroup[], mode: ViewMode, contentWidth: number): Layout {
  const items: LayoutItem[] = [];
  let top = areaPadding;
  const perRow = mode === 'table' ? 0 : cardsPerRow(contentWidth, mode);
  const rowHeight = mode === 'table' ? 0 : cardSizes[mode].height + cardGap;
  groups.forEach((group, index) => {
    items.push({ kind: 'title', key: `${group.id}:title`, top, height: titleHeight, group: index });
    top += titleHeight;
    const count = group.files.length;
    if (mode === 'table') {
      // The head row and the file rows, in slices so that a huge group is drawn only in part.
      const rows = count + 1;
      for (let start = 0; start < rows; start += tableSlice) {
        const end = Math.min(rows, start + tableSlice);
        // The box's top and bottom lines belong to its first and last slices.
        const height = (end - start) * tableRowHeight + (start === 0 ? 1 : 0) + (end === rows ? 1 : 0);
        items.push({ kind: 'tableRows', key: `${group.id}:t${start}`, top, height, group: index, start, end });
        top += height;
      }
    } else {
      for (let start = 0; start < count; start += perRow) {
        const end = Math.min(count, start + perRow);
        items.push({ kind: 'cards', key: `${group.id}:c${start}`, top, height: rowHeight, group: index, start, end });
        top += rowHeight;
      }
      top -= count > 0 ? cardGap : 0;
    }
    top += groupSpace;
  });
  return { items, height: top - groupSpace + areaPadding };
}

/** Table rows (the head counts as row 0) are laid out in slices of this many. */
export const tableSlice = 8;

/** The items that reach into [from, to): the first index and the index after the last. */
export function visibleRange(items: readonly LayoutItem[], from: number, to: number): [number, number] {
  let low = 0;
  let high = items.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    const item = items[mid]!;
    if (item.top + item.height <= from) low = mid + 1;
    else high = mid;
  }
  let end = low;
  while (end < items.length && items[end]!.top < to) end++;
  return [low, end];
}
