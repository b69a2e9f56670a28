// The results screen's report export: the groups with the user's current marks, saved as JSON or
// CSV through the shell's save dialog, or downloaded when the page runs in a plain browser.
import { isInShell, showSaveDialog, writeTextToPath } from '../bridge';
import type { FileScope, ScanResult } from '../bridge/records';
import { buildCsvReport, buildJsonReport, type ReportFormat } from './build';

export { buildCsvReport, buildJsonReport, csvField, type ReportFormat } from './build';

const mediaTypes: Record<ReportFormat, string> = { json: 'application/json', csv: 'text/csv' };
const filterNames: Record<ReportFormat, string> = { json: 'JSON', csv: 'CSV' };

/** duplicate-photo-report-2024-03-09-17-05-33.csv: the stamp is UTC, whatever the local zone. */
export function reportFileName(format: ReportFormat, fileScope: FileScope, now: Date = new Date()): string {
  const stamp = now.toISOString().slice(0, 19).replace(/[:T]/g, '-');
  return `duplicate-${fileScope === 'photos' ? 'photo' : 'file'}-report-${stamp}.${format}`;
}

/** The path written, or null when the user cancelled the dialog or the page is outside the shell. */
export async function saveReport(
  result: ScanResult,
  format: ReportFormat,
  fileScope: FileScope = 'photos',
): Promise<string | null> {
  const text = format === 'json' ? buildJsonReport(result) : buildCsvReport(result);
  const name = reportFileName(format, fileScope);
  if (!isInShell()) {
    downloadInBrowser(text, name, mediaTypes[format]);
    return null;
  }
  const path = await showSaveDialog({
    defaultPath: name,
    filters: [{ name: filterNames[format], extensions: [format] }],
  });
  if (!path) return null;
  await writeTextToPath(path, text);
  return path;
}

export function downloadInBrowser(text: string, name: string, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(url);
  }
}
