import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PhotoGroup, PhotoRecord } from '../bridge/records';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import { summarizeGroups } from '../utils/format';
import { buildCsvReport, buildJsonReport, csvField, downloadInBrowser, reportFileName, saveReport } from '.';

// A zone far from UTC, so that a stamp taken from local time would show.
process.env.TZ = 'Pacific/Kiritimati';

function photo(id: string, path: string, extra: Partial<PhotoRecord> = {}): PhotoRecord {
  return {
    id, path, name: path.split('/').pop()!, folder: path.slice(0, path.lastIndexOf('/')),
    size: 1000, mtime: 0, width: 800, height: 600, dpi: 72, bitDepth: 24, orientation: '',
    blurScore: 12.5, isBest: false, marked: false, thumbUrl: 'app://thumb', exif: { cameraMake: 'X' },
    ...extra,
  };
}

const group = (id: string, files: PhotoRecord[]): PhotoGroup => ({ id, files });

const twoFiles = summarizeGroups([
  group('g1', [
    photo('g1-f0', '/p/a.jpg', { isBest: true, size: 2048, blurScore: 101.25 }),
    photo('g1-f1', '/p/b, copy.jpg', { marked: true, size: 1_572_864, blurScore: null }),
  ]),
]);

const at = new Date(Date.UTC(2024, 2, 9, 17, 5, 33, 7));

describe('buildJsonReport', () => {
  it('writes the keys in their order, two spaces per level, only the report keys of each file', () => {
    expect(buildJsonReport(twoFiles, at)).toBe(
      [
        '{',
        '  "generatedAt": "2024-03-09T17:05:33.007Z",',
        '  "summary": {',
        '    "totalGroups": 1,',
        '    "totalDuplicates": 1,',
        '    "spaceToSaveBytes": 1572864,',
        '    "spaceToSaveHuman": "1.50 MB"',
        '  },',
        '  "groups": [',
        '    {',
        '      "id": "g1",',
        '      "files": [',
        '        {',
        '          "path": "/p/a.jpg",',
        '          "size": 2048,',
        '          "width": 800,',
        '          "height": 600,',
        '          "blurScore": 101.25,',
        '          "isBest": true,',
        '          "marked": false',
        '        },',
        '        {',
        '          "path": "/p/b, copy.jpg",',
        '          "size": 1572864,',
        '          "width": 800,',
        '          "height": 600,',
        '          "blurScore": null,',
        '          "isBest": false,',
        '          "marked": true',
        '        }',
        '      ]',
        '    }',
        '  ]',
        '}',
      ].join('\n'),
    );
  });

  it('reads back as the report object, whatever the paths hold', () => {
    const odd = ['/p/"quoted"\\back.jpg', '/p/tab\there\nline.jpg', '/p/ünï 写真 \u0001.jpg', '/p/\u2028sep.jpg'];
    const result = summarizeGroups([
      group('g1', odd.map((path, j) => photo(`g1-f${j}`, path, { blurScore: j === 0 ? 0.1 + 0.2 : j * 1e-7 }))),
      group('g2', []),
      group('g3', [photo('g3-f0', '/p/c.jpg', { size: 2 ** 53 - 1, blurScore: Number.NaN })]),
    ]);
    const text = buildJsonReport(result, at);
    const expected = {
      generatedAt: at.toISOString(),
      summary: { totalGroups: 3, totalDuplicates: 3, spaceToSaveBytes: 0, spaceToSaveHuman: '0 KB' },
      groups: result.groups.map((g) => ({
        id: g.id,
        files: g.files.map(({ path, size, width, height, blurScore, isBest, marked }) => ({
          path, size, width, height, blurScore, isBest, marked,
        })),
      })),
    };
    // The layout is that of the standard two-space form, down to the empty array and the last brace.
    expect(text).toBe(JSON.stringify(expected, null, 2));
    expect(JSON.parse(text).groups[0].files.map((f: PhotoRecord) => f.path)).toEqual(odd);
  });

  it('reports zero groups as an empty array', () => {
    const text = buildJsonReport(summarizeGroups([]), at);
    expect(text.endsWith('  "groups": []\n}')).toBe(true);
    expect(JSON.parse(text).summary).toEqual({ totalGroups: 0, totalDuplicates: 0, spaceToSaveBytes: 0, spaceToSaveHuman: '0 KB' });
  });

  it('follows the current marks: an unmarked file is written unmarked and no longer counted', () => {
    const unmarked = summarizeGroups(
      twoFiles.groups.map((g) => ({ ...g, files: g.files.map((f) => ({ ...f, marked: false })) })),
    );
    const report = JSON.parse(buildJsonReport(unmarked, at));
    expect(report.summary.spaceToSaveBytes).toBe(0);
    expect(report.groups[0].files[1].marked).toBe(false);
    expect(buildCsvReport(unmarked).split('\r\n')[2]).toBe('# Space to save (bytes),0');
  });
});

describe('csvField', () => {
  it.each([
    ['plain text', 'g12', 'g12'],
    ['comma', '/p/a,b.jpg', '"/p/a,b.jpg"'],
    ['double quotes, doubled inside', 'say "hi"', '"say ""hi"""'],
    ['line feed', 'a\nb', '"a\nb"'],
    ['carriage return', 'a\rb', '"a\rb"'],
    ['leading formula characters stay as they are', '=SUM(A1)', '=SUM(A1)'],
    ['leading plus, minus, at', '+1-2@3', '+1-2@3'],
    ['blanks and semicolons', ' a; b ', ' a; b '],
    ['empty text', '', ''],
    ['whole number', 1572864, '1572864'],
    ['shortest decimal', 0.1 + 0.2, '0.30000000000000004'],
    ['negative zero reads back as 0', -0, '0'],
    ['null', null, 'null'],
    ['true', true, 'true'],
    ['false', false, 'false'],
  ])('%s', (_case, value, expected) => {
    expect(csvField(value)).toBe(expected);
  });
});

describe('buildCsvReport', () => {
  it('writes the totals, a blank line, the header and one line per file, joined by CR LF', () => {
    const text = buildCsvReport(twoFiles);
    expect(text.split('\r\n')).toEqual([
      '# Total groups,1',
      '# Total duplicates,1',
      '# Space to save (bytes),1572864',
      '',
      'group,path,size,width,height,blurScore,isBest,marked',
      'g1,/p/a.jpg,2048,800,600,101.25,true,false',
      'g1,"/p/b, copy.jpg",1572864,800,600,null,false,true',
    ]);
    expect(text.endsWith('\r\n')).toBe(false);
    // A bare line feed appears nowhere but inside quotes.
    expect(text.replace(/\r\n/g, '').includes('\n')).toBe(false);
  });

  it('keeps a path with a line break in one quoted field', () => {
    const text = buildCsvReport(summarizeGroups([group('g1', [photo('g1-f0', '/p/x\r\ny.jpg')])]));
    expect(text.endsWith('\r\ng1,"/p/x\r\ny.jpg",1000,800,600,12.5,false,false')).toBe(true);
  });

  it('writes a byte of a name that is not UTF-8 as U+FFFD in the CSV and as its escape in the JSON', () => {
    // The JSON names the very file, read back with the same rule as the wire; the CSV is text
    // for a spreadsheet, which has no way to hold the byte.
    const result = summarizeGroups([group('g1', [photo('g1-f0', '/p/x\udcff.jpg'), photo('g1-f1', '/p/y.jpg')])]);
    expect(buildCsvReport(result).split('\r\n')[5]).toBe('g1,/p/x\uFFFD.jpg,1000,800,600,12.5,false,false');
    const json = buildJsonReport(result, at);
    expect(json).toContain('"path": "/p/x\\udcff.jpg"');
    expect(JSON.parse(json).groups[0].files[0].path).toBe('/p/x\udcff.jpg');
    expect(json).not.toMatch(/[\uD800-\uDFFF]/u);
  });

  it('has only its five lines for zero groups', () => {
    expect(buildCsvReport(summarizeGroups([]))).toBe(
      '# Total groups,0\r\n# Total duplicates,0\r\n# Space to save (bytes),0\r\n\r\ngroup,path,size,width,height,blurScore,isBest,marked',
    );
  });
});

describe('reportFileName', () => {
  it.each([
    ['csv', 'photos', 'duplicate-photo-report-2024-03-09-17-05-33.csv'],
    ['json', 'photos', 'duplicate-photo-report-2024-03-09-17-05-33.json'],
    ['csv', 'photosVideo', 'duplicate-file-report-2024-03-09-17-05-33.csv'],
    ['json', 'all', 'duplicate-file-report-2024-03-09-17-05-33.json'],
  ] as const)('%s in the scope %s', (format, scope, expected) => {
    expect(at.getHours()).not.toBe(17); // the local zone really differs from UTC
    expect(reportFileName(format, scope, at)).toBe(expected);
  });
});

describe('saveReport in the shell', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(at);
  });
  afterEach(() => {
    vi.useRealTimers();
    removeFakeShell();
  });

  it.each([
    ['json', 'JSON', 'duplicate-photo-report-2024-03-09-17-05-33.json'],
    ['csv', 'CSV', 'duplicate-photo-report-2024-03-09-17-05-33.csv'],
  ] as const)('asks where to save the %s report, writes its text there and answers the path', async (format, filter, name) => {
    const shell = installFakeShell({ 'plugin:dialog|save': '/home/u/report.out', 'plugin:fs|write_text_file': null });
    expect(await saveReport(twoFiles, format)).toBe('/home/u/report.out');
    expect(shell.calls('plugin:dialog|save')).toEqual([
      { options: { defaultPath: name, filters: [{ name: filter, extensions: [format] }] } },
    ]);
    const text = format === 'json' ? buildJsonReport(twoFiles, at) : buildCsvReport(twoFiles);
    expect(shell.calls('plugin:fs|write_text_file')).toEqual([{ path: '/home/u/report.out', contents: text }]);
  });

  it('writes nothing when the dialog is cancelled', async () => {
    const shell = installFakeShell({ 'plugin:dialog|save': null, 'plugin:fs|write_text_file': null });
    expect(await saveReport(twoFiles, 'csv', 'all')).toBeNull();
    expect(shell.calls('plugin:dialog|save')[0]).toMatchObject({ options: { defaultPath: 'duplicate-file-report-2024-03-09-17-05-33.csv' } });
    expect(shell.calls('plugin:fs|write_text_file')).toEqual([]);
  });

  it('passes a failed dialog or write on to its caller', async () => {
    installFakeShell({ 'plugin:dialog|save': new Error('no portal') });
    await expect(saveReport(twoFiles, 'json')).rejects.toBe('no portal');
    installFakeShell({ 'plugin:dialog|save': '/ro/r.json', 'plugin:fs|write_text_file': new Error('read-only') });
    await expect(saveReport(twoFiles, 'json')).rejects.toBe('read-only');
  });
});

// jsdom's Blob has no text().
const blobText = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.readAsText(blob);
  });

describe('outside the shell', () => {
  let blobs: Blob[];
  let clicked: { href: string; download: string; attached: boolean }[];

  beforeEach(() => {
    blobs = [];
    clicked = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return `blob:report-${blobs.length}`;
    });
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download, attached: document.body.contains(this) });
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it('downloads through a temporary link that is removed and released afterwards', async () => {
    downloadInBrowser('a,b', 'r.csv', 'text/csv');
    expect(clicked).toEqual([{ href: 'blob:report-1', download: 'r.csv', attached: true }]);
    expect(document.querySelectorAll('a').length).toBe(0);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:report-1');
    expect(blobs[0]!.type).toBe('text/csv');
    expect(await blobText(blobs[0]!)).toBe('a,b');
  });

  it('saveReport downloads the report with its media type and answers none', async () => {
    expect(await saveReport(twoFiles, 'json', 'photosVideo')).toBeNull();
    expect(clicked[0]!.download).toMatch(/^duplicate-file-report-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.json$/);
    expect(blobs[0]!.type).toBe('application/json');
    expect(JSON.parse(await blobText(blobs[0]!)).summary.totalGroups).toBe(1);
  });
});
