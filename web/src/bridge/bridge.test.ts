import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import {
  callCancelScan,
  callDeleteMarked,
  callDeletePreview,
  callInspectPaths,
  callDismissLeftAside,
  callLeftAside,
  callScan,
  callScanBlurry,
  fullImageUrl,
  isInShell,
  onLeftAside,
  onScanGroup,
  onScanProgress,
  pickFiles,
  pickFolders,
  showSaveDialog,
  systemLocale,
  toDeleteNotice,
  writeTextToPath,
  type DeleteReport,
  type PhotoGroup,
  type PhotoRecord,
  type ScanParams,
} from '.';

const params: ScanParams = {
  folders: [{ path: '/home/u/Pictures', includeSubfolders: true, enabled: true }],
  files: [],
  fileScope: 'photos',
  comparisonMethod: 'similar',
  accuracy: 'medium',
  matchingLevel: 60,
  bitmapSize: 64,
  timeInterval: 30,
  gps: 5,
  includeRotated: false,
  includeFlipped: false,
};

const unversioned = (url: string) => url.replace(/\?v=\d+$/, '');

function record(id: string, thumbUrl: string): PhotoRecord {
  return {
    id, path: `/p/${id}.jpg`, name: `${id}.jpg`, folder: '/p', size: 10, mtime: 0, width: 1, height: 1, dpi: 72,
    bitDepth: 24, orientation: '', blurScore: 1, isBest: false, marked: false, thumbUrl,
  };
}

const asset = (path: string) => 'app://localhost/__asset/' + encodeURIComponent(path);

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe('shell presence', () => {
  it('is told by the injected object on the window', () => {
    expect(isInShell()).toBe(false);
    installFakeShell();
    expect(isInShell()).toBe(true);
  });
});

describe('scans', () => {
  it('sends the params under one key and turns non-empty thumbnails into local-file URLs', async () => {
    const group: PhotoGroup = { id: 'g1', files: [record('g1-f0', '/cache/a b#1.jpg'), record('g1-f1', '')] };
    const shell = installFakeShell({ scan: { groups: [group], totalDuplicates: 1, spaceToSaveBytes: 0 } });
    const result = await callScan(params);
    expect(shell.calls('scan')).toEqual([{ params }]);
    expect(result.groups[0]!.files.map((f) => unversioned(f.thumbUrl))).toEqual([asset('/cache/a b#1.jpg'), '']);
    // Nothing else of the record is touched.
    expect({ ...result.groups[0]!.files[0]!, thumbUrl: '' }).toEqual({ ...group.files[0]!, thumbUrl: '' });
  });

  it('converts the blurry list the same way', async () => {
    installFakeShell({ scan_blurry: [record('b-f0', '/t/x.jpg'), record('b-f1', '')] });
    const records = await callScanBlurry(params);
    expect(records.map((r) => unversioned(r.thumbUrl))).toEqual([asset('/t/x.jpg'), '']);
  });

  it('passes a rejection on unchanged', async () => {
    installFakeShell({
      scan: () => {
        throw 'cancelled';
      },
      scan_blurry: () => {
        throw 'scan task: panicked';
      },
    });
    await expect(callScan(params)).rejects.toBe('cancelled');
    await expect(callScanBlurry(params)).rejects.toBe('scan task: panicked');
  });

  it('cancels with an empty argument object and swallows its failure', async () => {
    const shell = installFakeShell({
      cancel_scan: () => {
        throw 'gone';
      },
    });
    await expect(callCancelScan()).resolves.toBeUndefined();
    expect(shell.calls('cancel_scan')).toEqual([{}]);
  });

  it('hands event payloads to the handler, groups with converted thumbnails, until un-listened', async () => {
    const shell = installFakeShell();
    const progress = vi.fn();
    const groups = vi.fn();
    const stopProgress = await onScanProgress(progress);
    const stopGroups = await onScanGroup(groups);
    shell.emit('scan-progress', { phase: 'hashing', current: 3, total: 9 });
    shell.emit('scan-group', { id: 'g2', files: [record('g2-f0', '/t/1.jpg'), record('g2-f1', '')] });
    expect(progress).toHaveBeenCalledWith({ phase: 'hashing', current: 3, total: 9 });
    expect((groups.mock.calls[0]![0] as PhotoGroup).files.map((f) => unversioned(f.thumbUrl))).toEqual([asset('/t/1.jpg'), '']);
    stopProgress();
    stopGroups();
    shell.emit('scan-progress', { phase: 'done', current: 1, total: 1 });
    expect(progress).toHaveBeenCalledTimes(1);
    expect(shell.listenerCount('scan-group')).toBe(0);
  });
});

describe('callInspectPaths', () => {
  it('answers an empty list at once for no paths, without a call', async () => {
    const shell = installFakeShell({ inspect_paths: [] });
    await expect(callInspectPaths([])).resolves.toEqual([]);
    expect(shell.invoke).not.toHaveBeenCalled();
  });

  it('sends the scope, "photos" when none is given', async () => {
    const shell = installFakeShell({ inspect_paths: [] });
    await callInspectPaths(['/a']);
    await callInspectPaths(['/b'], 'all');
    expect(shell.calls('inspect_paths')).toEqual([
      { paths: ['/a'], fileScope: 'photos' },
      { paths: ['/b'], fileScope: 'all' },
    ]);
  });
});

describe('deletion', () => {
  const files = [
    { id: 'g1-f1', path: '/p/a.jpg' },
    { id: 'g1-f2', path: '/p/b.jpg' },
    { id: 'g2-f1', path: '/p/c.jpg' },
    { id: 'g2-f2', path: '/p/A.jpg' },
  ];

  it('sends the paths in order and sorts the report out by id', async () => {
    const report: DeleteReport = {
      deleted: ['/p/a.jpg'],
      permanent: [],
      missing: ['/p/b.jpg'],
      failed: [{ path: '/p/c.jpg', reason: 'Permission denied (os error 13)' }],
    };
    const shell = installFakeShell({ delete_marked: report });
    const outcome = await callDeleteMarked(files);
    expect(shell.calls('delete_marked')).toEqual([{ paths: ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg', '/p/A.jpg'] }]);
    // Paths are exact texts: "/p/A.jpg" is not "/p/a.jpg".
    expect(outcome).toEqual({
      removedIds: ['g1-f1', 'g1-f2'],
      removedPaths: ['/p/a.jpg', '/p/b.jpg'],
      deletedIds: ['g1-f1'],
      missingCount: 1,
      permanentCount: 0,
      failed: report.failed,
    });
    expect(toDeleteNotice(outcome)).toEqual({ deleted: 1, missing: 1, permanent: 0, failed: report.failed });
  });

  it('removes both files that share one deleted path, and counts a permanent delete as deleted', async () => {
    installFakeShell({ delete_marked: { deleted: ['/n/x.jpg'], permanent: ['/n/x.jpg'], missing: [], failed: [] } });
    const outcome = await callDeleteMarked([
      { id: 'g1-f0', path: '/n/x.jpg' },
      { id: 'g3-f0', path: '/n/x.jpg' },
    ]);
    expect(outcome.removedIds).toEqual(['g1-f0', 'g3-f0']);
    expect(outcome.deletedIds).toEqual(['g1-f0', 'g3-f0']);
    expect(toDeleteNotice(outcome)).toEqual({ deleted: 2, missing: 0, permanent: 1, failed: [] });
  });

  it('shows no notice when everything went to the Trash', async () => {
    installFakeShell({ delete_marked: { deleted: ['/p/a.jpg', '/p/b.jpg'], permanent: [], missing: [], failed: [] } });
    expect(toDeleteNotice(await callDeleteMarked(files.slice(0, 2)))).toBeNull();
  });

  it('passes a failed delete on', async () => {
    installFakeShell({
      delete_marked: () => {
        throw 'delete task: cancelled';
      },
    });
    await expect(callDeleteMarked(files)).rejects.toBe('delete task: cancelled');
  });

  it('answers a failed preview as no permanent deletion, with one console line', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const shell = installFakeShell({
      delete_preview: () => {
        throw 'delete preview task: panicked';
      },
    });
    await expect(callDeletePreview(files)).resolves.toEqual({ permanentCount: 0, permanentVolumes: [] });
    expect(shell.calls('delete_preview')).toEqual([{ paths: files.map((f) => f.path) }]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]).toEqual(['delete preview failed', 'delete preview task: panicked']);
  });
});

describe('files left aside', () => {
  const entry = { folder: '/home/u/Pictures', name: 'a.jpg', aside: '.a.jpg.pelisto-aside-1' };

  it('asks with no arguments and keeps only whole entries, from the answer and from the event', async () => {
    // A broken entry would leave the user a line naming nothing.
    const unchecked = { ...entry, aside: '.b.jpg.pelisto-aside-2', checked: false, gone: true, key: '/p .b' };
    const answer = [entry, { folder: '/p', name: 'b.jpg' }, null, { ...entry, aside: 7 }, 'x', unchecked];
    const shell = installFakeShell({ left_aside: answer });
    // Without `checked`, an entry is one seen aside; without `gone` and `key`, one that cannot be let go.
    const whole = [{ ...entry, checked: true, gone: false, key: '' }, unchecked];
    await expect(callLeftAside()).resolves.toEqual(whole);
    expect(shell.calls('left_aside')).toEqual([{}]);
    const handler = vi.fn();
    const stop = await onLeftAside(handler);
    shell.emit('left-aside', answer);
    shell.emit('left-aside', { files: [entry] });
    expect(handler.mock.calls).toEqual([[whole], [[]]]);
    stop();
    expect(shell.listenerCount('left-aside')).toBe(0);
  });

  it('lets go of a file by its key, answering the list that remains or why not', async () => {
    const kept = { ...entry, checked: true, gone: false, key: '/home/u/Pictures .a.jpg.pelisto-aside-1' };
    const shell = installFakeShell({
      dismiss_left_aside: ({ key }: Record<string, unknown>) => (key === 'gone' ? [kept] : new Error('the file is still under its aside name')),
    });
    await expect(callDismissLeftAside('gone')).resolves.toEqual({ files: [kept] });
    await expect(callDismissLeftAside(kept.key)).resolves.toEqual({ error: 'the file is still under its aside name' });
    expect(shell.calls('dismiss_left_aside')).toEqual([{ key: 'gone' }, { key: kept.key }]);
  });

  it('answers a failed command as no file, with one console line', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeShell();
    await expect(callLeftAside()).resolves.toEqual([]);
    expect(error.mock.calls).toEqual([['left aside list failed', 'Command left_aside not found']]);
  });
});

describe('dialogs', () => {
  it.each<[string, unknown, string[]]>([
    ['cancelled', null, []],
    ['one path', '/home/u/a', ['/home/u/a']],
    ['several paths', ['/a', '/b'], ['/a', '/b']],
  ])('pickFolders: %s', async (_, answer, list) => {
    const shell = installFakeShell({ 'plugin:dialog|open': answer });
    await expect(pickFolders()).resolves.toEqual(list);
    expect(shell.calls('plugin:dialog|open')).toEqual([{ options: { directory: true, multiple: true } }]);
  });

  it('a failing dialog adds nothing', async () => {
    installFakeShell({
      'plugin:dialog|open': () => {
        throw 'no portal';
      },
    });
    await expect(pickFolders()).resolves.toEqual([]);
    await expect(pickFiles('photos')).resolves.toEqual([]);
  });

  it('filters the file dialog by scope, with no filter at all for every file', async () => {
    // What the dialog offers, as the user reads it: no camera RAW and no "hif".
    const photos = ['jpg', 'jpeg', 'png', 'bmp', 'gif', 'tiff', 'tif', 'webp', 'heic', 'heif'];
    const videos = ['mp4', 'mov', 'avi', 'mkv', 'wmv', 'flv', 'webm', 'm4v', 'mpg', 'mpeg', '3gp', 'm2ts', 'ts', 'vob', 'ogv', 'mts'];
    const shell = installFakeShell({ 'plugin:dialog|open': '/x.jpg' });
    await expect(pickFiles('photos')).resolves.toEqual(['/x.jpg']);
    await pickFiles('photosVideo');
    await pickFiles('all');
    expect(shell.calls('plugin:dialog|open')).toEqual([
      { options: { multiple: true, filters: [{ name: 'Photos', extensions: photos }] } },
      { options: { multiple: true, filters: [{ name: 'Photos and videos', extensions: [...photos, ...videos] }] } },
      { options: { multiple: true } },
    ]);
  });

  it('saves, writes and asks the locale through the shell operations', async () => {
    const shell = installFakeShell({
      'plugin:dialog|save': '/home/u/report.json',
      'plugin:fs|write_text_file': null,
      'plugin:os|locale': 'de-DE',
    });
    const options = { defaultPath: 'report.json', filters: [{ name: 'JSON', extensions: ['json'] }] };
    await expect(showSaveDialog(options)).resolves.toBe('/home/u/report.json');
    await writeTextToPath('/home/u/report.json', 'ä{}');
    await expect(systemLocale()).resolves.toBe('de-DE');
    expect(shell.calls('plugin:dialog|save')).toEqual([{ options }]);
    expect(shell.calls('plugin:fs|write_text_file')).toEqual([{ path: '/home/u/report.json', contents: 'ä{}' }]);
    expect(shell.calls('plugin:os|locale')).toEqual([{}]);
  });
});

describe('local files', () => {
  // A photo replaced on disk by another of the same size and times is loaded anew by the next
  // scan: the web view would show the picture it keeps under an address it has seen.
  it('gives every scan addresses of its own, the same for its events, its answer and its preview', async () => {
    const group = () => ({ id: 'g1', files: [record('g1-f0', '/cache/t.jpg')] });
    const shell = installFakeShell({
      scan: () => {
        shell.emit('scan-group', group());
        return { groups: [group()], totalDuplicates: 1, spaceToSaveBytes: 0 };
      },
      scan_blurry: () => [record('b-f0', '/cache/t.jpg')],
    });
    const streamed: PhotoGroup[] = [];
    await onScanGroup((g) => streamed.push(g));
    const urls: [string, string][] = [];
    for (let i = 0; i < 2; i++) {
      const file = (await callScan(params)).groups[0]!.files[0]!;
      const shownFirst = streamed[streamed.length - 1]!.files[0]!;
      expect(shownFirst.thumbUrl).toBe(file.thumbUrl);
      urls.push([file.thumbUrl, fullImageUrl(file)]);
    }
    const blurry = (await callScanBlurry(params))[0]!;
    urls.push([blurry.thumbUrl, fullImageUrl(blurry)]);
    const versions = urls.map(([thumb, full]) => {
      const version = thumb.slice(thumb.indexOf('?v='));
      expect(thumb).toMatch(/^app:\/\/localhost\/__asset\/%2Fcache%2Ft\.jpg\?v=\d+$/);
      expect(full).toBe(asset('/p/' + (thumb === blurry.thumbUrl ? 'b-f0' : 'g1-f0') + '.jpg') + version);
      return version;
    });
    expect(new Set(versions).size).toBe(3);
  });

  it('loads the photo itself, not its thumbnail, for the preview', () => {
    installFakeShell();
    expect(unversioned(fullImageUrl(record('g1-f0', '/cache/t.jpg')))).toBe(asset('/p/g1-f0.jpg'));
  });

  it('keeps a name that is not UTF-8 as it came, and reaches its bytes through the local-file URL', async () => {
    // The shell's JSON holds "\udcff" for the byte 0xFF of "x\xff.jpg".
    const path = '/p/x\udcff.jpg';
    const answer = { groups: [{ id: 'g1', files: [{ ...record('g1-f0', '/cache/x\udcfe.jpg'), path }] }], totalDuplicates: 0, spaceToSaveBytes: 0 };
    const shell = installFakeShell({
      scan: answer,
      delete_marked: { deleted: [path], permanent: [], missing: [], failed: [] },
    });
    const file = (await callScan(params)).groups[0]!.files[0]!;
    expect(file.path).toBe(path);
    expect(unversioned(file.thumbUrl)).toBe('app://localhost/__asset/%2Fcache%2Fx%FE.jpg');
    expect(unversioned(fullImageUrl(file))).toBe('app://localhost/__asset/%2Fp%2Fx%FF.jpg');
    const outcome = await callDeleteMarked([{ id: file.id, path: file.path }]);
    expect(shell.calls('delete_marked')).toEqual([{ paths: [path] }]);
    expect(outcome.removedIds).toEqual(['g1-f0']);
  });
});

describe('outside the shell', () => {
  it('answers samples after a short delay and calls nothing', async () => {
    vi.useFakeTimers();
    try {
      const scan = callScan(params);
      const inspected = callInspectPaths(['/home/u/Pictures', '/home/u/a.jpg', '/home/u/notes.txt']);
      await vi.runAllTimersAsync();
      const result = await scan;
      expect(result.groups.length).toBeGreaterThan(0);
      expect((await inspected).map((p) => [p.isDir, p.supported])).toEqual([
        [true, false],
        [false, true],
        [false, false],
      ]);
      // Subscriptions are no-ops that still give an un-listen function.
      expect(typeof (await onScanProgress(() => {}))).toBe('function');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('paths the shell cannot read back', () => {
  // The shell reads a lone U+DC80..U+DCFF as a byte of the name, and no other lone surrogate; the
  // page's JSON.stringify writes such a path all the same, and its call would wait for ever.
  const unreadable = [0xdc2f, 0xdc00, 0xd800, 0xdbff, 0xdc7f, 0xdd00, 0xdfff].map(
    (unit) => [unit.toString(16).toUpperCase(), `/p/a${String.fromCharCode(unit)}.jpg`] as const,
  );
  const sends: [string, (path: string) => Promise<unknown>][] = [
    ['scan', (path) => callScan({ ...params, folders: [{ path, includeSubfolders: true, enabled: true }] })],
    ['scan_blurry', (path) => callScanBlurry({ ...params, files: [path] })],
    ['inspect_paths', (path) => callInspectPaths(['/p/b.jpg', path])],
    ['delete_marked', (path) => callDeleteMarked([{ id: 'a', path }])],
    ['plugin:fs|write_text_file', (path) => writeTextToPath(path, '{}')],
  ];

  it.each(unreadable)('refuses a path with a lone U+%s before anything is sent', async (code, path) => {
    const shell = installFakeShell();
    for (const [cmd, send] of sends) {
      await expect(send(path), cmd).rejects.toBe(
        `the path /p/a\uFFFD.jpg cannot be sent: its lone surrogate U+${code} names no byte of a file name`,
      );
    }
    expect(shell.invoke).not.toHaveBeenCalled();
  });

  it('sends the bytes of a name and characters beyond the first plane as they are', async () => {
    const path = '/p/\uDC80\uDCFF \u{1F4F7}.jpg';
    const shell = installFakeShell({
      scan: { groups: [], totalDuplicates: 0, spaceToSaveBytes: 0 },
      scan_blurry: [],
      inspect_paths: [],
      delete_marked: { deleted: [path], missing: [], permanent: [], failed: [] },
      'plugin:fs|write_text_file': null,
    });
    for (const [, send] of sends) await send(path);
    expect(shell.calls('inspect_paths')).toEqual([{ paths: ['/p/b.jpg', path], fileScope: 'photos' }]);
    expect(shell.calls('delete_marked')).toEqual([{ paths: [path] }]);
    expect(shell.calls('plugin:fs|write_text_file')).toEqual([{ path, contents: '{}' }]);
  });

  it('lets a refused preview answer no permanent deletion, as any failed preview', async () => {
    const shell = installFakeShell({ delete_preview: { permanentCount: 1, permanentVolumes: ['/'] } });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(callDeletePreview([{ id: 'a', path: '/p/\uD800' }])).resolves.toEqual({
      permanentCount: 0,
      permanentVolumes: [],
    });
    expect(error).toHaveBeenCalledWith('delete preview failed', expect.stringContaining('U+D800'));
    expect(shell.invoke).not.toHaveBeenCalled();
  });
});
