// The report texts are built in one pass over the groups, appending to a list of pieces that is
// joined once: a scan of thousands of groups stays well under a second.
import type { PhotoRecord, ScanResult } from '../bridge/records';
import { formatSize } from '../utils/format';
import { shownText } from '../utils/pathText';

export type ReportFormat = 'json' | 'csv';

/** Shortest decimal form that reads back to the same value; non-finite numbers as null. */
function numberText(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : 'null';
}

// JSON.stringify of a string is the JSON string literal, escapes included.
const jsonString = (text: string) => JSON.stringify(text);

/**
 * Two spaces per level, one key or element per line, empty arrays as [], no line break at the
 * end: the layout of JSON.stringify(value, null, 2), written directly.
 */
export function buildJsonReport(result: ScanResult, now: Date = new Date()): string {
  const out: string[] = [];
  out.push(
    '{\n',
    `  "generatedAt": ${jsonString(now.toISOString())},\n`,
    '  "summary": {\n',
    `    "totalGroups": ${result.groups.length},\n`,
    `    "totalDuplicates": ${numberText(result.totalDuplicates)},\n`,
    `    "spaceToSaveBytes": ${numberText(result.spaceToSaveBytes)},\n`,
    `    "spaceToSaveHuman": ${jsonString(formatSize(result.spaceToSaveBytes))}\n`,
    '  },\n',
  );
  if (result.groups.length === 0) {
    out.push('  "groups": []\n}');
    return out.join('');
  }
  out.push('  "groups": [\n');
  result.groups.forEach((group, g) => {
    out.push('    {\n', `      "id": ${jsonString(group.id)},\n`);
    if (group.files.length === 0) {
      out.push('      "files": []\n');
    } else {
      out.push('      "files": [\n');
      group.files.forEach((file, f) => {
        out.push(
          `        {
          "path": ${jsonString(file.path)},
          "size": ${numberText(file.size)},
          "width": ${numberText(file.width)},
          "height": ${numberText(file.height)},
          "blurScore": ${numberText(file.blurScore)},
          "isBest": ${file.isBest === true},
          "marked": ${file.marked === true}
        }${f + 1 < group.files.length ? ',' : ''}
`,
        );
      });
      out.push('      ]\n');
    }
    out.push(g + 1 < result.groups.length ? '    },\n' : '    }\n');
  });
  out.push('  ]\n}');
  return out.join('');
}

const needsQuotes = /[",\r\n]/;

/** A field's CSV text: quoted, with inner quotes doubled, only when it holds a quote, comma or line break. */
export function csvField(value: unknown): string {
  let text: string;
  if (value === null || value === undefined) text = 'null';
  else if (typeof value === 'number') text = numberText(value);
  else text = String(value);
  return needsQuotes.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

const csvHeader = ['group', 'path', 'size', 'width', 'height', 'blurScore', 'isBest', 'marked'];

function csvLine(fields: unknown[]): string {
  return fields.map(csvField).join(',');
}

// The JSON keeps a path exactly, a byte that is not UTF-8 as its escape; a CSV file is text for
// a spreadsheet, which shows such a byte as U+FFFD.
function csvFileLine(groupId: string, file: PhotoRecord): string {
  return csvLine([groupId, shownText(file.path), file.size, file.width, file.height, file.blurScore, file.isBest, file.marked]);
}

/** Lines joined by CR LF, with no line break after the last. */
export function buildCsvReport(result: ScanResult): string {
  const lines: string[] = [
    csvLine(['# Total groups', result.groups.length]),
    csvLine(['# Total duplicates', result.totalDuplicates]),
    csvLine(['# Space to save (bytes)', result.spaceToSaveBytes]),
    '',
    csvLine(csvHeader),
  ];
  for (const group of result.groups) for (const file of group.files) lines.push(csvFileLine(group.id, file));
  return lines.join('\r\n');
}
