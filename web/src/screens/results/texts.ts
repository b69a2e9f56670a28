// The texts of the results screen that depend on the scan's state and scope.
import type { TFunction } from 'i18next';
import type { FileScope, PhotoRecord, ScanProgress } from '../../bridge/records';
import { formatDateTime, formatResolution, formatSize, isPhotoScope, scopeKey } from '../../utils/format';
import { shownText } from '../../utils/pathText';

const phasesWithText = new Set(['collecting', 'hashing', 'comparing', 'analyzing', 'done']);

/** The phase in words; the phase "collecting" while there is no progress. */
export function phaseText(t: TFunction, progress: ScanProgress | null, scope: FileScope): string {
  const phase = progress?.phase ?? 'collecting';
  return phasesWithText.has(phase) ? t(scopeKey(`results.phase.${phase}`, scope)) : t('results.scanning');
}

/** The footer's status: the phase, then the counts once the phase has counted its items. */
export function statusText(t: TFunction, progress: ScanProgress | null, scope: FileScope): string {
  const text = phaseText(t, progress, scope);
  return progress && progress.total > 0 ? `${text} ${progress.current}/${progress.total}` : text;
}

const localDateTime = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$/;

/** A date taken without a zone is the camera's local time, shown as it stands on any computer. */
export function dateTakenMillis(text: string): number {
  const match = localDateTime.exec(text.trim());
  if (!match) return Number.NaN;
  const [, year, month, day, hour = '0', minute = '0', second = '0'] = match;
  const date = new Date(Number(year), Number(month) - 1, Number(day), Number(hour), Number(minute), Number(second));
  // 2021-02-30 is no date, whatever the Date object makes of it.
  if (date.getMonth() !== Number(month) - 1 || date.getDate() !== Number(day)) return Number.NaN;
  return date.getTime();
}

export interface MetadataRow {
  key: string;
  label: string;
  value: string;
}

/** The preview panel's rows for a file, in order; the photo rows only in the photo scope. */
export function metadataRows(t: TFunction, file: PhotoRecord, scope: FileScope): MetadataRow[] {
  const dash = '—';
  const modified = formatDateTime(file.mtime);
  const rows: [string, string][] = [
    ['metaFileName', shownText(file.name)],
    ['metaFileSize', formatSize(file.size)],
    ['metaFileLabel', file.isBest ? t('results.keep') : dash],
    // The record carries no creation time.
    ['metaFileCreated', modified],
    ['metaFileModified', modified],
    ['metaFolderName', shownText(file.folder)],
  ];
  if (isPhotoScope(scope)) {
    const withImage = file.width > 0;
    rows.push(
      ['metaRating', dash],
      ['metaKeywords', dash],
      ['metaImageSize', withImage ? formatResolution(file.width, file.height) : dash],
      ['metaImageDpi', file.dpi > 0 ? String(Math.round(file.dpi)) : dash],
      ['metaBitDepth', file.bitDepth > 0 ? String(file.bitDepth) : dash],
      ['metaOrientation', file.orientation || dash],
    );
  }
  const camera = [file.exif?.cameraMake, file.exif?.cameraModel].filter((part) => part).join(' ');
  if (camera) rows.push(['metaCamera', camera]);
  const taken = file.exif?.dateTaken;
  if (taken) rows.push(['metaDateTaken', formatDateTime(dateTakenMillis(taken))]);
  return rows.map(([key, value]) => ({ key, label: t(`results.${key}`), value }));
}
