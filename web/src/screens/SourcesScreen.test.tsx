import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../i18n';
import type { PathInfo, ScanParams } from '../bridge/records';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { useNavigation } from '../stores/navigation';
import { useScanHandover } from '../stores/scanHandover';
import { defaultSettings, useSources } from '../stores/sources';
import { SourcesScreen } from './SourcesScreen';

const runResultsScan = vi.fn(async (_params: ScanParams) => {});
const runBlurryScan = vi.fn(async (_params: ScanParams) => {});
let shell: FakeShell;

const inspected = (path: string, isDir: boolean, name = path.split('/').pop()!): PathInfo => ({
  path, name, isDir, size: isDir ? 0 : 2048, supported: !isDir,
});

async function flush() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

beforeEach(() => {
  localStorage.clear();
  runResultsScan.mockClear();
  runBlurryScan.mockClear();
  useNavigation.setState({ step: 'sources' });
  useScanHandover.setState({ resultsScanning: false, blurryScanning: false, runResultsScan, runBlurryScan });
  useSources.setState({ folders: [], files: [], settings: { ...defaultSettings } });
  shell = installFakeShell({
    inspect_paths: (args: Record<string, unknown>) =>
      (args.paths as string[]).map((p) => inspected(p, !p.includes('.'))),
    'plugin:dialog|open': null,
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

function listSources() {
  useSources.setState({
    folders: [
      { path: '/home/u/Trip', includeSubfolders: true, enabled: true },
      { path: '/home/u/Old', includeSubfolders: false, enabled: true },
    ],
    files: [{ path: '/home/u/a.jpg', name: 'a.jpg', size: 1_572_864, enabled: true }],
  });
}

describe('SourcesScreen with nothing listed', () => {
  it('shows the drop zone, disables both scans and still scans the computer', () => {
    render(<SourcesScreen />);
    expect(screen.getByTestId('drop-zone')).toBeTruthy();
    expect(screen.getByText('Drag and drop photos here')).toBeTruthy();
    expect(button('Scan').disabled).toBe(true);
    expect(button('Find Blurry Photos').disabled).toBe(true);
    fireEvent.click(button(/Scan Computer/));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['All Drives', 'Drive /', 'Drive /media']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'All Drives' }));
    expect(runResultsScan).toHaveBeenCalledTimes(1);
    const params = runResultsScan.mock.calls[0]![0];
    expect(params.folders).toEqual([
      { path: '/', includeSubfolders: true, enabled: true },
      { path: '/media', includeSubfolders: true, enabled: true },
    ]);
    expect(params.files).toEqual([]);
    expect(useNavigation.getState().step).toBe('results');
  });

  it('speaks of files outside the photo scope', () => {
    useSources.getState().setSettings({ fileScope: 'all' });
    listSources();
    render(<SourcesScreen />);
    expect(within(screen.getByTestId('source-table')).getByText('File')).toBeTruthy();
    expect(button('Add Files')).toBeTruthy();
    act(() => useSources.getState().clearAll());
    expect(screen.getByText('Drag and drop files here')).toBeTruthy();
    expect(screen.getByText('Drag files or folders from the file manager to scan them for duplicates')).toBeTruthy();
  });
});

describe('SourcesScreen with sources listed', () => {
  beforeEach(listSources);

  it('lists folders then files with their type, size and sub-folder box', () => {
    render(<SourcesScreen />);
    const rows = within(screen.getByTestId('source-table')).getAllByRole('row').slice(1) as HTMLTableRowElement[];
    expect(rows.map((row) => Array.from(row.cells).slice(1, 4).map((cell) => cell.textContent))).toEqual([
      ['/home/u/Trip', 'Folder', '—'],
      ['/home/u/Old', 'Folder', '—'],
      ['a.jpg', 'Photo', '1.50 MB'],
    ]);
    expect(rows[2]!.cells[1]!.getAttribute('title')).toBe('/home/u/a.jpg');
    expect(within(rows[2]!).queryByText('Include Sub Folder')).toBeNull();
  });

  it('ticks the master box only when every folder includes its sub-folders, and sets them all', () => {
    render(<SourcesScreen />);
    const master = () => screen.getAllByRole('checkbox', { name: 'Include Sub Folder' })[0] as HTMLInputElement;
    expect(master().checked).toBe(false);
    fireEvent.click(master());
    expect(useSources.getState().folders.every((f) => f.includeSubfolders)).toBe(true);
    expect(master().checked).toBe(true);
    fireEvent.click(master());
    expect(useSources.getState().folders.some((f) => f.includeSubfolders)).toBe(false);
  });

  it('has no master box when only files are listed', () => {
    useSources.setState({ folders: [] });
    render(<SourcesScreen />);
    expect(screen.queryByRole('checkbox', { name: 'Include Sub Folder' })).toBeNull();
  });

  it('toggles, removes and clears from the rows', () => {
    useSources.getState().setSettings({ matchingLevel: 90 });
    render(<SourcesScreen />);
    fireEvent.click(screen.getByRole('checkbox', { name: '/home/u/Trip' }));
    expect(useSources.getState().folders[0]!.enabled).toBe(false);
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove' })[2]!);
    expect(useSources.getState().files).toEqual([]);
    fireEvent.click(button('Clear all'));
    expect(useSources.getState().folders).toEqual([]);
    expect(useSources.getState().settings.matchingLevel).toBe(90);
    expect(screen.getByTestId('drop-zone')).toBeTruthy();
  });

  it('scans with only disabled sources too, and shows the results at once', () => {
    act(() => {
      useSources.getState().toggleFolderEnabled('/home/u/Trip');
      useSources.getState().toggleFolderEnabled('/home/u/Old');
      useSources.getState().toggleFileEnabled('/home/u/a.jpg');
    });
    render(<SourcesScreen />);
    fireEvent.click(button('Scan'));
    expect(runResultsScan).toHaveBeenCalledWith(expect.objectContaining({ folders: [], files: [] }));
    expect(useNavigation.getState().step).toBe('results');
  });

  it('shows the blurry screen before it starts the blurry scan', () => {
    let stepAtStart = '';
    runBlurryScan.mockImplementationOnce(async () => {
      stepAtStart = useNavigation.getState().step;
    });
    render(<SourcesScreen />);
    fireEvent.click(button('Find Blurry Photos'));
    expect(stepAtStart).toBe('blurry');
  });

  it('disables both scans while one runs and ignores the computer menu', () => {
    useScanHandover.setState({ resultsScanning: true });
    render(<SourcesScreen />);
    expect(button('Scanning…').disabled).toBe(true);
    expect(button('Find Blurry Photos').disabled).toBe(true);
    fireEvent.click(button(/Scan Computer/));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Drive /' }));
    expect(runResultsScan).not.toHaveBeenCalled();
  });

  it('shows a name that holds HTML as text', () => {
    useSources.setState({ files: [{ path: '/x/<b>bold</b>.jpg', name: '<img src=x onerror=alert(1)>.jpg', size: 1, enabled: true }] });
    const { container } = render(<SourcesScreen />);
    expect(screen.getByText('<img src=x onerror=alert(1)>.jpg')).toBeTruthy();
    expect(container.querySelector('img, b')).toBeNull();
  });

  it('draws only the rows in view of a long list', () => {
    useSources.setState({
      files: Array.from({ length: 10_000 }, (_, i) => ({ path: `/p/${i}.jpg`, name: `${i}.jpg`, size: i, enabled: true })),
    });
    render(<SourcesScreen />);
    const drawn = within(screen.getByTestId('source-table')).getAllByRole('row').length;
    expect(drawn).toBeLessThan(200);
    expect(screen.getByText('0.jpg')).toBeTruthy();
  });
});

describe('adding sources', () => {
  it('adds what the folder picker answers and nothing when it is cancelled', async () => {
    render(<SourcesScreen />);
    fireEvent.click(button('Add Folder'));
    await flush();
    expect(shell.calls('inspect_paths')).toEqual([]);
    shell.invoke.mockImplementation(async (cmd: string, args?: Record<string, unknown>) =>
      cmd === 'plugin:dialog|open' ? '/home/u/Pics' : (args!.paths as string[]).map((p) => inspected(p, true)),
    );
    fireEvent.click(button('Add Folder'));
    await flush();
    expect(useSources.getState().folders.map((f) => f.path)).toEqual(['/home/u/Pics']);
  });

  it('highlights while the shell reports a drag, and adds the dropped paths', async () => {
    render(<SourcesScreen />);
    await flush();
    const zone = () => screen.getByTestId('drop-zone');
    act(() => shell.emit('drag-enter', { paths: ['/d/Trip'] }));
    expect(zone().className).toContain('bg-blue-50');
    act(() => shell.emit('drag-leave', {}));
    expect(zone().className).not.toContain('bg-blue-50');
    act(() => shell.emit('drag-over', { position: { x: 1, y: 1 } }));
    act(() => shell.emit('drag-drop', { paths: ['/d/Trip', '/d/a.jpg', '/d/notes.txt'], position: { x: 1, y: 1 } }));
    await flush();
    expect(useSources.getState().folders.map((f) => f.path)).toEqual(['/d/Trip']);
    expect(useSources.getState().files.map((f) => f.path)).toEqual(['/d/a.jpg', '/d/notes.txt']);
    expect(within(screen.getByTestId('source-table')).getByText('/d/Trip')).toBeTruthy();
    expect(screen.getByTestId('source-table').className).not.toContain('bg-blue-50');
  });

  it('drops its subscriptions when it goes away, also those that complete later', async () => {
    const { unmount } = render(<SourcesScreen />);
    unmount();
    await flush();
    for (const event of ['drag-enter', 'drag-over', 'drag-leave', 'drag-drop']) expect(shell.listenerCount(event)).toBe(0);
  });

  it('takes the browser drag over the drop zone for the highlight only', () => {
    render(<SourcesScreen />);
    const zone = screen.getByTestId('drop-zone');
    fireEvent.dragOver(zone);
    expect(zone.className).toContain('bg-blue-50');
    fireEvent.drop(zone);
    expect(zone.className).not.toContain('bg-blue-50');
    expect(shell.calls('inspect_paths')).toEqual([]);
  });
});
