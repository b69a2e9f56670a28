import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PathInfo } from '../bridge/records';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import { defaultSettings, deferredWriteFrom, sourcesStorageKey, useSources } from './sources';

const dir = (path: string): PathInfo => ({ path, name: path.split('/').pop() ?? path, isDir: true, size: 0, supported: false });
const file = (path: string, supported = true, size = 100): PathInfo => ({
  path, name: path.split('/').pop() ?? path, isDir: false, size, supported,
});

/** A shell whose inspection answers from a table of known paths, in the order asked. */
function shellKnowing(...known: PathInfo[]) {
  const byPath = new Map(known.map((info) => [info.path, info]));
  return installFakeShell({
    inspect_paths: (args: Record<string, unknown>) => (args.paths as string[]).flatMap((p) => (byPath.has(p) ? [byPath.get(p)!] : [])),
  });
}

const stored = () => JSON.parse(localStorage.getItem(sourcesStorageKey) ?? 'null');
const state = () => useSources.getState();

beforeEach(() => {
  localStorage.clear();
  useSources.setState({ folders: [], files: [], settings: { ...defaultSettings } });
});

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe('addPaths', () => {
  it('adds folders whatever the scope and only supported files, in answer order', async () => {
    const shell = shellKnowing(dir('/p/Trip'), file('/p/a.jpg'), file('/p/notes.txt', false), dir('/p/Other'));
    await state().addPaths(['/p/Trip', '/p/a.jpg', '/p/notes.txt', '/p/gone.jpg', '/p/Other']);
    expect(shell.calls('inspect_paths')).toEqual([
      { paths: ['/p/Trip', '/p/a.jpg', '/p/notes.txt', '/p/gone.jpg', '/p/Other'], fileScope: 'photos' },
    ]);
    expect(state().folders).toEqual([
      { path: '/p/Trip', includeSubfolders: true, enabled: true },
      { path: '/p/Other', includeSubfolders: true, enabled: true },
    ]);
    expect(state().files).toEqual([{ path: '/p/a.jpg', name: 'a.jpg', size: 100, enabled: true }]);
    expect(stored()).toEqual({
      state: { folders: state().folders, files: state().files, settings: defaultSettings },
      version: 4,
    });
  });

  it('lists a path once, compared as exact text, and leaves the state alone when nothing is new', async () => {
    shellKnowing(dir('/p/Trip'), dir('/p/trip'), file('/p/a.jpg'));
    await state().addPaths(['/p/Trip', '/p/Trip', '/p/a.jpg']);
    const before = state();
    await state().addPaths(['/p/Trip', '/p/a.jpg']);
    expect(state().folders).toBe(before.folders);
    expect(state().files).toBe(before.files);
    await state().addPaths(['/p/trip']);
    expect(state().folders.map((f) => f.path)).toEqual(['/p/Trip', '/p/trip']);
  });

  it('judges files by the scope in force when the call started', async () => {
    let answer!: (value: PathInfo[]) => void;
    const shell = installFakeShell({ inspect_paths: () => new Promise<PathInfo[]>((resolve) => (answer = resolve)) });
    state().setSettings({ fileScope: 'all' });
    const adding = state().addPaths(['/p/clip.mp4']);
    state().setSettings({ fileScope: 'photos' });
    answer([file('/p/clip.mp4', true)]);
    await adding;
    expect(shell.calls('inspect_paths')[0]).toMatchObject({ fileScope: 'all' });
    expect(state().files.map((f) => f.path)).toEqual(['/p/clip.mp4']);
  });

  it('applies overlapping answers to the lists as they are when each arrives', async () => {
    const pending: Array<() => void> = [];
    const known = new Map([dir('/a'), dir('/b'), dir('/c')].map((info) => [info.path, info]));
    installFakeShell({
      inspect_paths: (args: Record<string, unknown>) =>
        new Promise((resolve) => pending.push(() => resolve((args.paths as string[]).map((p) => known.get(p)!)))),
    });
    state().setAllSubfolders(false);
    const first = state().addPaths(['/a', '/b']);
    const second = state().addPaths(['/b', '/c']);
    pending[1]!();
    await second;
    // A change made while the first answer is under way stays.
    state().toggleFolderEnabled('/b');
    pending[0]!();
    await first;
    expect(state().folders).toEqual([
      { path: '/b', includeSubfolders: true, enabled: false },
      { path: '/c', includeSubfolders: true, enabled: true },
      { path: '/a', includeSubfolders: true, enabled: true },
    ]);
  });

  it('adds nothing when the inspection fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    installFakeShell({
      inspect_paths: () => {
        throw 'inspect task: panicked';
      },
    });
    localStorage.clear();
    await state().addPaths(['/p']);
    expect(state().folders).toEqual([]);
    expect(localStorage.getItem(sourcesStorageKey)).toBeNull();
  });

  it('takes 10,000 dropped paths in one change', async () => {
    const infos = Array.from({ length: 10_000 }, (_, i) => file(`/p/${i}.jpg`));
    shellKnowing(...infos);
    const listener = vi.fn();
    const unsubscribe = useSources.subscribe(listener);
    await state().addPaths(infos.map((info) => info.path));
    unsubscribe();
    expect(state().files).toHaveLength(10_000);
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe('list actions', () => {
  beforeEach(() => {
    useSources.setState({
      folders: [
        { path: '/a', includeSubfolders: true, enabled: true },
        { path: '/b', includeSubfolders: false, enabled: true },
      ],
      files: [{ path: '/f.jpg', name: 'f.jpg', size: 1, enabled: true }],
    });
  });

  it('flips, removes and sets by path', () => {
    const s = state();
    s.toggleFolderEnabled('/a');
    s.toggleFolderSubfolders('/b');
    s.toggleFileEnabled('/f.jpg');
    expect(state().folders).toEqual([
      { path: '/a', includeSubfolders: true, enabled: false },
      { path: '/b', includeSubfolders: true, enabled: true },
    ]);
    expect(state().files[0]!.enabled).toBe(false);
    s.setAllSubfolders(false);
    expect(state().folders.map((f) => f.includeSubfolders)).toEqual([false, false]);
    s.removeFolder('/a');
    s.removeFile('/f.jpg');
    expect(state().folders.map((f) => f.path)).toEqual(['/b']);
    expect(state().files).toEqual([]);
  });

  it('changes nothing for a path that is not listed', () => {
    const before = state();
    for (const action of ['removeFolder', 'toggleFolderEnabled', 'toggleFolderSubfolders', 'removeFile', 'toggleFileEnabled'] as const)
      before[action]('/A');
    expect(state().folders).toBe(before.folders);
    expect(state().files).toBe(before.files);
  });

  it('clears both lists and keeps the settings; resets the settings and keeps the lists', () => {
    state().setSettings({ matchingLevel: 80, fileScope: 'all' });
    expect(state().settings).toEqual({ ...defaultSettings, matchingLevel: 80, fileScope: 'all' });
    const folders = state().folders;
    state().resetSettings();
    expect(state().settings).toEqual(defaultSettings);
    expect(state().folders).toBe(folders);
    state().setSettings({ gps: 7 });
    state().clearAll();
    expect([state().folders, state().files]).toEqual([[], []]);
    expect(state().settings.gps).toBe(7);
  });

  it('leaves the interface language alone on reset', () => {
    localStorage.setItem('pel-ui-language', 'fr');
    state().resetSettings();
    expect(localStorage.getItem('pel-ui-language')).toBe('fr');
  });
});

describe('scan parameters', () => {
  const settings = { ...defaultSettings, accuracy: 'custom' as const, bitmapSize: 128, includeFlipped: true };

  beforeEach(() => {
    useSources.setState({
      folders: [
        { path: '/a', includeSubfolders: false, enabled: true },
        { path: '/off', includeSubfolders: true, enabled: false },
      ],
      files: [
        { path: '/x.jpg', name: 'x.jpg', size: 1, enabled: false },
        { path: '/y.jpg', name: 'y.jpg', size: 1, enabled: true },
      ],
      settings,
    });
  });

  it('carries the enabled sources and every setting, keys in order', () => {
    const params = state().buildScanParams();
    expect(Object.keys(params)).toEqual([
      'folders', 'files', 'fileScope', 'comparisonMethod', 'accuracy', 'matchingLevel', 'bitmapSize',
      'timeInterval', 'gps', 'includeRotated', 'includeFlipped',
    ]);
    expect(params).toEqual({
      folders: [{ path: '/a', includeSubfolders: false, enabled: true }],
      files: ['/y.jpg'],
      fileScope: 'photos',
      comparisonMethod: 'similar',
      accuracy: 'custom',
      matchingLevel: 60,
      bitmapSize: 128,
      timeInterval: 30,
      gps: 5,
      includeRotated: false,
      includeFlipped: true,
    });
  });

  it.each([
    ['photos', 'similar', 'similar'],
    ['photos', 'exact', 'exact'],
    ['photosVideo', 'similar', 'exact'],
    ['all', 'similar', 'exact'],
  ] as const)('scope %s with method %s compares %s', (fileScope, method, sent) => {
    state().setSettings({ fileScope, method });
    expect(state().buildScanParams().comparisonMethod).toBe(sent);
    expect(state().buildComputerScanParams(['/']).comparisonMethod).toBe(sent);
  });

  it('sends empty lists when nothing is enabled', () => {
    state().toggleFolderEnabled('/a');
    state().toggleFileEnabled('/y.jpg');
    expect(state().buildScanParams()).toMatchObject({ folders: [], files: [] });
  });

  it('scans whole drives with sub-folders and no files, whatever the lists hold', () => {
    const params = state().buildComputerScanParams(['/', '/media']);
    expect(params.folders).toEqual([
      { path: '/', includeSubfolders: true, enabled: true },
      { path: '/media', includeSubfolders: true, enabled: true },
    ]);
    expect(params.files).toEqual([]);
    expect(Object.keys(params)).toHaveLength(11);
  });
});

describe('loading from local storage', () => {
  async function freshStore() {
    vi.resetModules();
    return (await import('./sources')).useSources;
  }
  const folder = { path: '/kept', includeSubfolders: false, enabled: true };

  it('starts empty with the defaults when nothing is stored', async () => {
    const store = await freshStore();
    expect(store.getState()).toMatchObject({ folders: [], files: [], settings: defaultSettings });
  });

  it('takes each stored key; a setting that is missing takes its default', async () => {
    const partial = { fileScope: 'all', matchingLevel: 10 };
    localStorage.setItem(sourcesStorageKey, JSON.stringify({ state: { folders: [folder], settings: partial }, version: 4 }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = await freshStore();
    expect(store.getState().folders).toEqual([folder]);
    expect(store.getState().files).toEqual([]);
    expect(store.getState().settings).toEqual({ ...defaultSettings, ...partial });
    // A scan sends every setting: none may be left out.
    expect(Object.keys(store.getState().buildScanParams())).toHaveLength(11);
    expect(typeof store.getState().addPaths).toBe('function');
    expect(warn).toHaveBeenCalledTimes(1);
  });

  const photo = { path: '/p/a.jpg', name: 'a.jpg', size: 12, enabled: true };
  it.each([
    // [case, stored state, folders, files, settings]
    ['folders null', { folders: null, files: [photo] }, [], [photo], defaultSettings],
    ['files an object', { folders: [folder], files: { 0: photo } }, [folder], [], defaultSettings],
    ['entries of the wrong shape', { folders: [folder, null, { path: 7, includeSubfolders: true, enabled: true }, 'x'],
      files: [{ ...photo, size: '12' }, photo, { path: '/q', name: 'q', enabled: true }] }, [folder], [photo], defaultSettings],
    ['settings a list', { folders: [folder], settings: [1, 2] }, [folder], [], defaultSettings],
    ['settings of the wrong kinds', { settings: { ...defaultSettings, fileScope: 'everything', gps: '5', bitmapSize: null,
      includeRotated: 1, matchingLevel: 75, accuracy: 'high' } }, [], [], { ...defaultSettings, matchingLevel: 75, accuracy: 'high' }],
    ['the state no object', 'folders', [], [], defaultSettings],
    ['the state a list', [folder], [], [], defaultSettings],
  ])('sets a stored value of the wrong shape aside, with a console line: %s', async (_, stateValue, folders, files, settings) => {
    localStorage.setItem(sourcesStorageKey, JSON.stringify({ state: stateValue, version: 4 }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = await freshStore();
    expect(store.getState()).toMatchObject({ folders, files, settings });
    expect(warn).toHaveBeenCalled();
    expect(String(warn.mock.calls[0]![0])).toMatch(/^stored sources: /);
    // What was taken in works: a scan can be built and the next change is written whole.
    expect(store.getState().buildScanParams().fileScope).toBe(settings.fileScope);
    store.getState().setSettings({ gps: 9 });
    expect(stored().state).toEqual({ folders, files, settings: { ...settings, gps: 9 } });
  });

  it('says nothing of a stored value of the right shape, and keeps no key it does not know', async () => {
    localStorage.setItem(
      sourcesStorageKey,
      JSON.stringify({ state: { folders: [{ ...folder, extra: 1 }], files: [photo], settings: defaultSettings }, version: 4 }),
    );
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = await freshStore();
    expect(store.getState()).toMatchObject({ folders: [folder], files: [photo], settings: defaultSettings });
    expect(warn).not.toHaveBeenCalled();
  });

  it('takes a value without a numeric version as the current one', async () => {
    localStorage.setItem(sourcesStorageKey, JSON.stringify({ state: { folders: [folder] } }));
    expect((await freshStore()).getState().folders).toEqual([folder]);
  });

  it('discards another version and writes the initial state back at once', async () => {
    localStorage.setItem(sourcesStorageKey, JSON.stringify({ state: { folders: [folder] }, version: 3 }));
    const store = await freshStore();
    expect(store.getState().folders).toEqual([]);
    expect(stored()).toEqual({ state: { folders: [], files: [], settings: defaultSettings }, version: 4 });
  });

  it('keeps a stored text that is no JSON until the next change', async () => {
    localStorage.setItem(sourcesStorageKey, '{not json');
    const store = await freshStore();
    expect(store.getState().folders).toEqual([]);
    expect(localStorage.getItem(sourcesStorageKey)).toBe('{not json');
    store.getState().setSettings({ gps: 9 });
    expect(stored().state.settings.gps).toBe(9);
  });

  it('works in memory when local storage refuses', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const store = await freshStore();
    store.getState().setSettings({ gps: 9 });
    expect(store.getState().settings.gps).toBe(9);
  });
});

describe('a long list', () => {
  const many = (count: number) => Array.from({ length: count }, (_, i) => file(`/p/many/${i}.jpg`));
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('is taken in and written after a frame, and a later change is written over it, never under it', async () => {
    const infos = many(deferredWriteFrom);
    shellKnowing(...infos);
    let taken = false;
    const adding = state().addPaths(infos.map((info) => info.path)).then(() => (taken = true));
    // The answer's task ends before the list is taken in.
    await nextTask();
    expect(state().files).toHaveLength(0);
    await adding;
    expect(taken).toBe(true);
    expect(state().files).toHaveLength(deferredWriteFrom);
    // Its text waits for the frame; the lists in memory do not.
    expect(stored().state.files).toEqual([]);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    expect(stored().state.files).toHaveLength(deferredWriteFrom);

    // A short list written while a long one waits wins, also after the frame.
    await state().addPaths(infos.map((info) => info.path).concat('/p/extra.jpg'));
    state().clearAll();
    expect(stored().state.files).toEqual([]);
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(stored().state.files).toEqual([]);
  });

  it('still waiting when the window goes away is written then', async () => {
    const infos = many(deferredWriteFrom + 5);
    shellKnowing(...infos);
    await state().addPaths(infos.map((info) => info.path));
    expect(stored().state.files).toEqual([]);
    window.dispatchEvent(new Event('pagehide'));
    expect(stored().state.files).toHaveLength(deferredWriteFrom + 5);
  });
});
