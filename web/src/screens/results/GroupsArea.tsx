import { LoaderCircle } from 'lucide-react';
import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useResults } from '../../stores/results';
import { isPhotoScope, scopeKey } from '../../utils/format';
import { TableRows } from './GroupTable';
import { areaPadding, cardGap, layoutGroups, visibleRange, type LayoutItem } from './layout';
import { PhotoCard } from './PhotoCard';
import { phaseText } from './texts';

/** Drawn beyond the visible edges, so that a quick scroll does not show blank space first. */
const overscanPx = 400;
/** The size assumed until the area has been measured. */
const fallbackSize = { width: 800, height: 600 };

function useAreaSize(element: React.RefObject<HTMLDivElement | null>) {
  const [size, setSize] = useState(fallbackSize);
  useLayoutEffect(() => {
    const area = element.current;
    if (!area) return;
    const measure = () =>
      setSize({ width: area.clientWidth || fallbackSize.width, height: area.clientHeight || fallbackSize.height });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, [element]);
  return size;
}

/** The busy indicator of a scan without groups yet; alone in following each progress event. */
function ScanningIndicator() {
  const { t } = useTranslation();
  const progress = useResults((state) => state.progress);
  const scope = useResults((state) => state.scannedScope);
  return (
    <div className="mt-16 flex flex-col items-center gap-3 p-4 text-sm text-text-muted">
      <LoaderCircle aria-hidden className="h-10 w-10 animate-spin text-accent" />
      <p>{phaseText(t, progress, scope)}</p>
    </div>
  );
}

/** The groups of the result, drawn only where they are in view. */
export function GroupsArea() {
  const { t } = useTranslation();
  const result = useResults((state) => state.result);
  const scanning = useResults((state) => state.scanning);
  const stopped = useResults((state) => state.stopped);
  const scope = useResults((state) => state.scannedScope);
  const viewMode = useResults((state) => state.viewMode);
  const selectedId = useResults((state) => state.selectedFileId);
  const locked = useResults((state) => state.deleting);
  const scanId = useResults((state) => state.scanId);
  const { toggleMark, selectFile } = useResults.getState();
  const area = useRef<HTMLDivElement>(null);
  const size = useAreaSize(area);
  const [scrollTop, setScrollTop] = useState(0);

  const groups = result?.groups ?? [];
  const contentWidth = size.width - 2 * areaPadding;
  const layout = useMemo(() => layoutGroups(groups, viewMode, contentWidth), [groups, viewMode, contentWidth]);

  const [first, last] = visibleRange(layout.items, scrollTop - overscanPx, scrollTop + size.height + overscanPx);
  const drawn: ReactNode[] = [];
  const photoColumns = isPhotoScope(scope);
  for (let i = first; i < last; i++) {
    const item = layout.items[i]!;
    drawn.push(
      <div
        key={item.key}
        className="absolute"
        style={{ top: item.top, height: item.height, left: areaPadding, right: areaPadding }}
      >
        {renderItem(item)}
      </div>,
    );
  }

  function renderItem(item: LayoutItem): ReactNode {
    const group = groups[item.group]!;
    if (item.kind === 'title')
      return (
        <div className="flex items-baseline justify-between gap-2 pb-2">
          <h3 className="text-sm font-semibold">{t('results.group', { n: item.group + 1 })}</h3>
          <span className="shrink-0 text-xs text-text-muted">
            {t(scopeKey('results.photosCount', scope), { count: group.files.length })}
          </span>
        </div>
      );
    if (item.kind === 'tableRows') {
      const inSlice = group.files.slice(Math.max(0, item.start - 1), item.end - 1).some((file) => file.id === selectedId);
      return (
        <TableRows
          group={group}
          start={item.start}
          end={item.end}
          photoColumns={photoColumns}
          selectedId={inSlice ? selectedId : null}
          locked={locked}
          onToggle={toggleMark}
          onSelect={selectFile}
        />
      );
    }
    const cards: ReactNode[] = [];
    for (let f = item.start; f < item.end; f++) {
      const file = group.files[f]!;
      cards.push(
        <PhotoCard
          key={file.id}
          file={file}
          size={viewMode === 'small' ? 'small' : 'large'}
          selected={file.id === selectedId}
          locked={locked}
          onToggle={toggleMark}
          onSelect={selectFile}
        />,
      );
    }
    return (
      <div className="flex" style={{ gap: cardGap }}>
        {cards}
      </div>
    );
  }

  return (
    <div
      ref={area}
      data-testid="groups-area"
      data-scan-id={scanId ?? undefined}
      className="relative flex min-h-0 min-w-0 flex-1 flex-col overflow-y-auto"
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      {groups.length === 0 ? (
        scanning ? (
          <ScanningIndicator />
        ) : (
          <p className="empty-state p-4">{t(stopped ? 'results.stopped' : 'results.empty')}</p>
        )
      ) : (
        <>
          <div className="shrink-0" style={{ height: layout.height }} aria-hidden="true" />
          {drawn}
        </>
      )}
    </div>
  );
}
