import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../i18n';
import type { DeleteReport, FileScope, PhotoGroup, ScanProgress, ScanResult } from '../bridge/records';
import { saveReport } from '../report';
import { useDeleteRun } from '../stores/deleteRun';
import { useNavigation } from '../stores/navigation';
import { useResults } from '../stores/results';
import { defaultSettings, useSources } from '../stores/sources';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { deferred, group, nextFrame, photo } from '../test/records';
import { summarizeGroups } from '../utils/format';
import { ResultsScreen } from './ResultsScreen';

vi.mock('../report', () => ({ saveReport: vi.fn(async () => null) }));

let shell: FakeShell;

beforeEach(() => {
  useResults.setState({
    result: null, scanning: false, stopped: false, progress: null, selectedFileId: null, scannedScope: 'photos',
    viewMode: 'large', scanId: null, deleting: false, deleteNotice: null,
  });
  useDeleteRun.setState({ running: false });
  useSources.setState({ settings: { ...defaultSettings } });
  useNavigation.setState({ step: 'results' });
  shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] }, cancel_scan: null });
  vi.mocked(saveReport).mockClear();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

function show(groups: PhotoGroup[] | null, changes: Partial<ReturnType<typeof useResults.getState>> = {}) {
  useResults.setState({ result: groups ? summarizeGroups(groups) : null, ...changes });
  return render(<ResultsScreen />);
}

const area = () => screen.getByTestId('groups-area');
const preview = () => screen.getByTestId('preview-panel');
const card = (id: string) => area().querySelector<HTMLElement>(`[data-testid="photo-card"][data-id="${id}"]`)!;
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const scanning = (progress: ScanProgress | null, scope: FileScope = 'photos') =>
  show([], { scanning: true, progress, scannedScope: scope, result: { groups: [], totalDuplicates: 0, spaceToSaveBytes: 0 } });

describe('while a scan runs', () => {
  it('shows the busy icon and the phase in the groups area before the first group', () => {
    scanning({ phase: 'collecting', current: 0, total: 0 });
    expect(area().textContent).toBe('Collecting files…');
    expect(area().querySelector('.animate-spin')).not.toBeNull();
    expect(screen.getByTestId('scan-status').textContent).toBe('Collecting files…');
  });

  it.each<[ScanProgress | null, FileScope, string]>([
    [{ phase: 'hashing', current: 0, total: 0 }, 'photos', 'Scanning images…'],
    [{ phase: 'hashing', current: 5, total: 20 }, 'photos', 'Scanning images… 5/20'],
    [{ phase: 'hashing', current: 120, total: 480 }, 'all', 'Scanning files… 120/480'],
    [{ phase: 'comparing', current: 1, total: 2 }, 'photosVideo', 'Comparing files… 1/2'],
    [{ phase: 'analyzing', current: 12, total: 637 }, 'photos', 'Analyzing photos… 12/637'],
    [{ phase: 'analyzing', current: 0, total: 9 }, 'all', 'Analyzing files… 0/9'],
    [{ phase: 'done', current: 3, total: 3 }, 'photos', 'Finishing up… 3/3'],
    [{ phase: 'sorting', current: 0, total: 0 }, 'photos', 'Scanning…'],
    [null, 'photos', 'Collecting files…'],
  ])('the footer shows %j in the scope %s as "%s"', (progress, scope, text) => {
    scanning(progress, scope);
    expect(screen.getByTestId('scan-status').textContent).toBe(text);
  });

  it('drops the progress and Stop at once when stopped, keeping the groups and saying they are incomplete', () => {
    show([group(1)], { scanning: true, progress: { phase: 'hashing', current: 1, total: 4 } });
    fireEvent.click(button('Stop'));
    expect(screen.queryByTestId('footer-busy')).toBeNull();
    expect(screen.queryByTestId('scan-status')).toBeNull();
    expect(screen.getByTestId('scan-stopped').textContent).toBe('Scan stopped — the results are incomplete.');
    expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
    expect(area().textContent).toContain('Duplicate Group 1');
    expect(shell.calls('cancel_scan')).toEqual([{}]);
  });

  it('never calls a scan stopped before its first group one that found nothing', async () => {
    scanning({ phase: 'hashing', current: 1, total: 4 });
    fireEvent.click(button('Stop'));
    expect(area().textContent).toBe('Scan stopped — the results are incomplete.');
    expect(screen.queryByText('No duplicates found.')).toBeNull();
    expect(screen.getByTestId('scan-stopped').textContent).toBe('Scan stopped — the results are incomplete.');
    await act(() => i18n.changeLanguage('de'));
    expect(area().textContent).toBe('Suche angehalten – die Ergebnisse sind unvollständig.');
    await act(() => i18n.changeLanguage('en'));
  });

  it('heads the mark column of the table with what a tick does', async () => {
    show([group(1)], { viewMode: 'table' });
    const firstHead = () => within(area()).getAllByRole('columnheader')[0]!.textContent;
    expect(firstHead()).toBe('Delete');
    await act(() => i18n.changeLanguage('de'));
    expect(firstHead()).toBe('Löschen');
    await act(() => i18n.changeLanguage('en'));
  });

  it('stops the scan on Back before going to the sources', () => {
    scanning({ phase: 'hashing', current: 1, total: 4 });
    fireEvent.click(button('Back'));
    expect(useResults.getState().scanning).toBe(false);
    expect(shell.calls('cancel_scan')).toEqual([{}]);
    expect(useNavigation.getState().step).toBe('sources');
  });
});

describe('the groups', () => {
  it('says so when there is nothing, and speaks of photos', () => {
    show(null);
    expect(area().textContent).toBe('No duplicates found.');
    expect(screen.getByText('Duplicate Photos found : 0')).toBeTruthy();
    expect(screen.getByText('Space to be Saved : 0.0 MB')).toBeTruthy();
    expect(screen.getByText('Matching Level: 60')).toBeTruthy();
  });

  it('titles each group with its place and count and sums up the marks', () => {
    show([group(1, 3, (f) => ({ size: 524_288 * (f + 1) })), group(2)]);
    expect(screen.getByText('Duplicate Group 1')).toBeTruthy();
    expect(screen.getByText('3 photos')).toBeTruthy();
    expect(screen.getByText('Duplicate Group 2')).toBeTruthy();
    expect(screen.getByText('Duplicate Photos found : 3')).toBeTruthy();
    expect(screen.getByText('Space to be Saved : 2.5 MB')).toBeTruthy();
    expect(button('Delete Marked (3)').disabled).toBe(false);
  });

  it('frames a card by its mark first, then the best photo, then the selection', () => {
    show([
      { id: 'g1', files: [photo(1, 0, { marked: true }), photo(1, 1, { marked: false }), photo(1, 2, { marked: false })] },
      group(2),
    ], { selectedFileId: 'g1-f1' });
    const frame = (id: string) => card(id).className;
    expect(frame('g1-f0')).toContain('border-red-500');
    expect(within(card('g1-f0')).getByText('Keep')).toBeTruthy();
    expect(frame('g1-f1')).toContain('border-accent');
    expect(frame('g1-f2')).toContain('border-border');
    expect(frame('g2-f0')).toContain('border-green-500');
    act(() => useResults.getState().selectFile('g2-f1'));
    // Selected but marked: red, not the selection frame.
    expect(frame('g2-f1')).toContain('border-red-500');
    expect(frame('g2-f1')).not.toContain('border-accent');
    expect(within(card('g2-f1')).queryByText('Keep')).toBeNull();
  });

  it('toggles a mark from the check box without selecting, and selects from the rest of the card', () => {
    show([group(1, 3)], { selectedFileId: 'g1-f0' });
    fireEvent.click(within(card('g1-f2')).getByRole('checkbox'));
    expect(useResults.getState().result!.groups[0]!.files[2]!.marked).toBe(false);
    expect(useResults.getState().selectedFileId).toBe('g1-f0');
    fireEvent.click(card('g1-f2'));
    expect(useResults.getState().selectedFileId).toBe('g1-f2');
    expect(within(preview()).getByText('IMG_1_2.jpg', { selector: 'dd' })).toBeTruthy();
  });

  it('shows a file icon for a photo without thumbnail, and its preview box opens nothing', () => {
    show([group(1, 2, (f) => (f === 1 ? { thumbUrl: '', width: 0, height: 0 } : {}))], { selectedFileId: 'g1-f1' });
    expect(within(card('g1-f1')).getByTestId('no-thumbnail')).toBeTruthy();
    expect(within(card('g1-f1')).queryByRole('img')).toBeNull();
    expect(within(preview()).getByTestId('no-thumbnail')).toBeTruthy();
    fireEvent.click(screen.getByTestId('preview-box'));
    expect(screen.queryByTestId('enlarged-preview')).toBeNull();
    expect(screen.getByTestId('preview-box').title).toBe('');
  });

  it('draws the three view modes, the current one pressed', () => {
    show([group(1, 3), group(2)], { selectedFileId: 'g1-f1' });
    const modes = () => ['Large icons', 'Small icons', 'Table'].map((name) => button(name).getAttribute('aria-pressed'));
    expect(modes()).toEqual(['true', 'false', 'false']);
    expect(card('g1-f0').style.width).toBe('160px');
    expect(within(card('g1-f0')).getByText(/ · 1000 B$/)).toBeTruthy();

    fireEvent.click(button('Small icons'));
    expect(modes()).toEqual(['false', 'true', 'false']);
    expect(card('g1-f0').style.width).toBe('112px');
    expect(within(card('g1-f0')).queryByText(/ · /)).toBeNull();

    fireEvent.click(button('Table'));
    expect(useResults.getState().viewMode).toBe('table');
    expect(area().querySelectorAll('[data-testid="photo-card"]')).toHaveLength(0);
    const heads = within(area()).getAllByRole('row').filter((row) => within(row).queryAllByRole('columnheader').length > 0);
    expect(heads).toHaveLength(2);
    expect(within(heads[0]!).getAllByRole('columnheader').map((h) => h.textContent)).toEqual([
      'Delete', 'Name', 'Size', 'Date', 'Resolution', 'Sharpness',
    ]);
    const row = area().querySelector<HTMLElement>('[role="row"][data-id="g1-f1"]')!;
    expect(within(row).getAllByRole('cell').map((c) => c.textContent).slice(1, 3)).toEqual(['IMG_1_1.jpg', '2 KB']);
    expect(within(row).getAllByRole('cell').slice(4).map((c) => c.textContent)).toEqual(['4000 x 3000', '120']);
    expect(within(row).getByText('IMG_1_1.jpg').parentElement!.title).toBe('/home/u/Pictures/IMG_1_1.jpg');
    expect(row.className).toContain('bg-blue-50');
    const best = area().querySelector<HTMLElement>('[role="row"][data-id="g1-f0"]')!;
    expect(within(best).getByTestId('best-dot')).toBeTruthy();
    // The mark column toggles without selecting; the row selects.
    const last = area().querySelector<HTMLElement>('[role="row"][data-id="g1-f2"]')!;
    fireEvent.click(within(last).getByRole('checkbox'));
    expect(useResults.getState().result!.groups[0]!.files[2]!.marked).toBe(false);
    expect(useResults.getState().selectedFileId).toBe('g1-f1');
    fireEvent.click(best);
    expect(useResults.getState().selectedFileId).toBe('g1-f0');
  });

  it('shows dashes in the table for a file without image data', () => {
    show([group(1, 2, (f) => (f === 1 ? { width: 0, height: 0, blurScore: 0 } : {}))], { viewMode: 'table' });
    const row = area().querySelector<HTMLElement>('[role="row"][data-id="g1-f1"]')!;
    expect(within(row).getAllByRole('cell').slice(4).map((c) => c.textContent)).toEqual(['—', '—']);
  });

  it('keeps only what is in view in the page for a large result, and follows the scroll', () => {
    const groups = Array.from({ length: 5000 }, (_, g) => group(g + 1, 4));
    show(groups);
    const drawn = () => [...area().querySelectorAll<HTMLElement>('[data-testid="photo-card"]')].map((c) => c.dataset.id);
    expect(drawn().length).toBeGreaterThan(0);
    expect(drawn().length).toBeLessThan(100);
    expect(drawn()[0]).toBe('g1-f0');
    act(() => {
      area().scrollTop = 100_000;
      fireEvent.scroll(area());
    });
    expect(drawn().length).toBeLessThan(100);
    expect(drawn()).not.toContain('g1-f0');
    fireEvent.click(button('Table'));
    expect(within(area()).getAllByRole('row').length).toBeLessThan(150);
  }, 30_000);
});

describe('the scope "all"', () => {
  it('speaks of files and leaves out the photo-only parts', () => {
    const withExif = photo(1, 0, { exif: { cameraMake: 'Acme', cameraModel: 'X100', dateTaken: '2021-07-04T15:30:00' } });
    show([{ id: 'g1', files: [withExif, photo(1, 1)] }], { scannedScope: 'all', selectedFileId: 'g1-f0' });
    expect(screen.getByText('Duplicate Files found : 1')).toBeTruthy();
    expect(screen.getByText('2 files')).toBeTruthy();
    expect(screen.queryByRole('slider')).toBeNull();
    fireEvent.click(button(/Selection Assistant/));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Keep Newest', 'Keep Oldest', 'Keep Largest']);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(within(preview()).getAllByRole('term').map((term) => term.textContent)).toEqual([
      'File Name', 'File Size', 'File Label', 'File Created', 'File Modified', 'Folder Name', 'Camera', 'Date Taken',
    ]);
    fireEvent.click(button('Table'));
    expect(within(area()).getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['Delete', 'Name', 'Size', 'Date']);
    act(() => useResults.setState({ selectedFileId: 'nothing' }));
    expect(within(preview()).getAllByText('Select a file to preview')).toHaveLength(2);
  });
});

describe('the preview panel', () => {
  it('lists every metadata row of a photo', () => {
    const record = photo(1, 0, {
      dpi: 300, bitDepth: 0, orientation: '', size: 1_572_864, mtime: new Date(2024, 2, 9, 9, 5).getTime(),
      exif: { cameraModel: 'X100', dateTaken: '2021-07-04T15:30:00' },
    });
    show([{ id: 'g1', files: [record, photo(1, 1)] }], { selectedFileId: 'g1-f0' });
    const rows = within(preview()).getAllByRole('term').map((term) => [term.textContent, term.nextElementSibling!.textContent]);
    expect(rows).toEqual([
      ['File Name', 'IMG_1_0.jpg'],
      ['File Size', '1.50 MB'],
      ['File Label', 'Keep'],
      ['File Created', '2024-03-09 09:05'],
      ['File Modified', '2024-03-09 09:05'],
      ['Folder Name', '/home/u/Pictures'],
      ['Rating', '—'],
      ['Keywords', '—'],
      ['Image Size', '4000 x 3000'],
      ['Image DPI', '300'],
      ['Bit Depth', '—'],
      ['Orientation', '—'],
      ['Camera', 'X100'],
      // Read as the local time it was taken in, whatever the computer's zone.
      ['Date Taken', '2021-07-04 15:30'],
    ]);
  });

  it('shows a dash for a date taken that is no date, and asks for a selection without one', () => {
    show([{ id: 'g1', files: [photo(1, 0, { isBest: false, exif: { dateTaken: '2021:13:45 99:00' } }), photo(1, 1)] }], {
      selectedFileId: 'g1-f0',
    });
    const value = (label: string) => within(preview()).getByText(label).nextElementSibling!.textContent;
    expect(value('Date Taken')).toBe('—');
    expect(value('File Label')).toBe('—');
    act(() => useResults.setState({ selectedFileId: null }));
    expect(within(preview()).getAllByText('Select a photo to preview')).toHaveLength(2);
  });
});

describe('the enlarged preview', () => {
  const open = () => {
    show([group(1)], { selectedFileId: 'g1-f1' });
    const box = screen.getByTestId('preview-box');
    expect(box.title).toBe('Click to enlarge — press any key to close');
    fireEvent.click(within(box).getByRole('img'));
    return screen.getByTestId('enlarged-preview');
  };
  const picture = () => within(screen.getByTestId('enlarged-preview')).getByRole('img') as HTMLImageElement;
  const caption = () => screen.getByTestId('enlarged-preview').querySelector('p')!.textContent;

  it('loads the photo itself and falls back to its thumbnail once', () => {
    open();
    expect(picture().getAttribute('src')).toBe('app://localhost/__asset/' + encodeURIComponent('/home/u/Pictures/IMG_1_1.jpg'));
    fireEvent.error(picture());
    expect(picture().getAttribute('src')).toBe('app://localhost/__asset/thumb-1-1.jpg');
    fireEvent.error(picture());
    expect(picture().getAttribute('src')).toBe('app://localhost/__asset/thumb-1-1.jpg');
  });

  it('zooms by wheel steps between 1 and 8 and names the factor above 1', () => {
    const layer = open();
    expect(caption()).toBe('IMG_1_1.jpg');
    const scales: number[] = [];
    for (let step = 0; step < 13; step++) {
      fireEvent.wheel(layer, { deltaY: -100 });
      scales.push(Number(/scale\((.*)\)/.exec(picture().style.transform)![1]));
    }
    [1.2, 1.44, 1.728, 2.0736].forEach((zoom, i) => expect(scales[i]).toBeCloseTo(zoom, 6));
    expect(scales.slice(-2)).toEqual([8, 8]);
    expect(caption()).toBe('IMG_1_1.jpg  ·  8.0x');
    for (let step = 0; step < 20; step++) fireEvent.wheel(layer, { deltaY: 100 });
    expect(picture().style.transform).toBe('scale(1)');
    expect(caption()).toBe('IMG_1_1.jpg');
  });

  it.each([
    ['a key', () => fireEvent.keyDown(window, { key: 'a' })],
    ['a click on the picture', () => fireEvent.click(picture())],
  ])('closes on %s', (_, close) => {
    const remove = vi.spyOn(window, 'removeEventListener');
    open();
    close();
    expect(screen.queryByTestId('enlarged-preview')).toBeNull();
    expect(remove.mock.calls.some(([type]) => type === 'keydown')).toBe(true);
  });
});

describe('the tool bar', () => {
  it('marks through Auto Mark, UnMark all and the Selection Assistant', () => {
    show([group(1, 3, (f) => ({ size: [5, 9, 7][f]! }))]);
    const marks = () => useResults.getState().result!.groups[0]!.files.map((f) => f.marked);
    fireEvent.click(button('UnMark all'));
    expect(marks()).toEqual([false, false, false]);
    expect((screen.getByTestId('footer-delete') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button(/Selection Assistant/));
    expect(screen.getAllByRole('menuitem')).toHaveLength(4);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Keep Largest' }));
    expect(marks()).toEqual([true, false, true]);
    fireEvent.click(button('Auto Mark'));
    expect(marks()).toEqual([false, true, true]);
  });

  it('stores a moved Matching Level for the next scan and changes nothing else', () => {
    show([group(1)]);
    const before = useResults.getState().result;
    fireEvent.change(screen.getByRole('slider'), { target: { value: '75' } });
    expect(useSources.getState().settings.matchingLevel).toBe(75);
    expect(screen.getByText('Matching Level: 75')).toBeTruthy();
    expect(useResults.getState().result).toBe(before);
  });

  it('exports the current result in the chosen format, and nothing without a result', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    show([group(1)], { scannedScope: 'photosVideo' });
    fireEvent.click(button(/Export Report/));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Export as CSV' }));
    expect(saveReport).toHaveBeenCalledWith(useResults.getState().result, 'csv', 'photosVideo');
    vi.mocked(saveReport).mockRejectedValueOnce('write failed');
    fireEvent.click(button(/Export Report/));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Export as JSON' }));
    await act(async () => {});
    expect(logged).toHaveBeenCalledWith('export report failed', 'write failed');
    act(() => useResults.setState({ result: null }));
    fireEvent.click(button(/Export Report/));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Export as JSON' }));
    expect(saveReport).toHaveBeenCalledTimes(2);
  });
});

describe('deleting from the screen', () => {
  const report = (changes: Partial<DeleteReport>): DeleteReport => ({ deleted: [], permanent: [], missing: [], failed: [], ...changes });

  it('locks every marking control and says so while a delete runs, in every view', async () => {
    const answer = deferred<DeleteReport>();
    shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] }, delete_marked: () => answer.promise });
    show([group(1, 3), group(2)]);
    const ticks = () => screen.getAllByRole('checkbox') as HTMLInputElement[];
    const controls = () => [button('Auto Mark'), button('UnMark all'), button(/Selection Assistant/)].map((b) => b.disabled);
    expect(screen.queryByTestId('delete-running')).toBeNull();
    fireEvent.click(screen.getByTestId('footer-delete'));
    // Delete works once the preview has answered.
    await act(async () => {});
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(screen.getByTestId('delete-running').textContent).toBe('Deleting the marked files… Marks cannot be changed until it ends.');
    expect(controls()).toEqual([true, true, true]);
    expect(ticks().map((tick) => [tick.disabled, tick.checked])).toEqual([
      [true, false], [true, true], [true, true], [true, false], [true, true],
    ]);
    fireEvent.click(ticks()[1]!);
    fireEvent.click(button('UnMark all'));
    act(() => useResults.getState().setViewMode('table'));
    expect((screen.getAllByRole('checkbox') as HTMLInputElement[]).every((tick) => tick.disabled)).toBe(true);
    expect(useResults.getState().markedCount()).toBe(3);
    await act(async () => answer.resolve(report({ deleted: [photo(1, 1).path, photo(1, 2).path, photo(2, 1).path] })));
    expect(screen.queryByTestId('delete-running')).toBeNull();
    expect(controls()).toEqual([false, false, false]);
  });

  it('says a delete runs when the other screen started it', () => {
    show([group(1)]);
    expect(screen.queryByTestId('delete-running')).toBeNull();
    act(() => useDeleteRun.setState({ running: true }));
    expect(screen.getByTestId('delete-running')).toBeTruthy();
    // Its own marks are not the ones sent.
    expect((screen.getAllByRole('checkbox') as HTMLInputElement[]).some((tick) => tick.disabled)).toBe(false);
  });

  it('disables both buttons while a delete runs, until it has answered, and without marks', async () => {
    const answer = deferred<DeleteReport>();
    shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] }, delete_marked: () => answer.promise });
    show([group(1), group(2)]);
    const disabled = () => ['summary-delete', 'footer-delete'].map((id) => (screen.getByTestId(id) as HTMLButtonElement).disabled);
    fireEvent.click(screen.getByTestId('footer-delete'));
    // Delete works once the preview has answered.
    await act(async () => {});
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(disabled()).toEqual([true, true]);
    // The files of the running delete are still marked: neither button opens the dialog again.
    fireEvent.click(screen.getByTestId('summary-delete'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => answer.resolve(report({ deleted: [photo(1, 1).path] })));
    expect(shell.calls('delete_marked')).toHaveLength(1);
    expect(disabled()).toEqual([false, false]);
    expect(screen.getByTestId('footer-delete').textContent).toBe('Delete Marked (1)');
    act(() => useResults.getState().unmarkAll());
    expect(screen.getByTestId('footer-delete').textContent).toBe('Delete Marked');
    expect(disabled()).toEqual([true, true]);
  });

  it('shows a name that is not UTF-8 with U+FFFD and deletes the file by its own path', async () => {
    const path = '/home/u/Pictures/x\udcff.jpg';
    const odd = photo(1, 1, { path, name: 'x\udcff.jpg', folder: '/home/u/Pictures/\udcfe' });
    shell = installFakeShell({
      delete_preview: { permanentCount: 0, permanentVolumes: [] },
      delete_marked: report({ failed: [{ path, reason: `${path}: Permission denied` }] }),
    });
    show([{ id: 'g1', files: [photo(1, 0), odd] }], { selectedFileId: 'g1-f1' });
    expect(within(card('g1-f1')).getByText('x\uFFFD.jpg').title).toBe('x\uFFFD.jpg');
    expect(within(preview()).getByText('/home/u/Pictures/\uFFFD')).toBeTruthy();
    expect(within(preview()).getAllByText('x\uFFFD.jpg').length).toBeGreaterThan(0);
    fireEvent.click(button('Table'));
    const row = area().querySelector<HTMLElement>('[role="row"][data-id="g1-f1"]')!;
    expect(within(row).getByText('x\uFFFD.jpg').parentElement!.title).toBe('/home/u/Pictures/x\uFFFD.jpg');
    expect(within(row).getByRole('checkbox').getAttribute('aria-label')).toBe('x\uFFFD.jpg');
    fireEvent.click(screen.getByTestId('summary-delete'));
    await act(async () => {});
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await act(async () => {});
    expect(shell.calls('delete_marked')).toEqual([{ paths: [path] }]);
    expect(screen.getByTestId('delete-notice').textContent).toContain('/home/u/Pictures/x\uFFFD.jpg: Permission denied');
  });

  it('deletes the files counted when the dialog opened, while groups stream in behind it', async () => {
    const scan = deferred<ScanResult>();
    shell = installFakeShell({
      scan: () => scan.promise,
      cancel_scan: null,
      delete_preview: { permanentCount: 0, permanentVolumes: [] },
      delete_marked: (args: Record<string, unknown>) => report({ deleted: args.paths as string[] }),
    });
    show(null);
    const done = useResults.getState().runScan({} as never);
    await vi.waitFor(() => expect(shell.calls('scan')).toHaveLength(1));
    const stream = async (...numbers: number[]) => {
      for (const g of numbers) shell.emit('scan-group', group(g));
      await act(() => nextFrame());
    };
    await stream(1, 2);
    fireEvent.click(screen.getByTestId('footer-delete'));
    const body = () => within(screen.getByRole('dialog')).getByText(/will be moved/).textContent;
    expect(body()).toMatch(/^2 photo\(s\)/);
    await stream(3, 4, 5);
    expect(screen.getByTestId('footer-delete').textContent).toBe('Delete Marked (5)');
    expect(body()).toMatch(/^2 photo\(s\)/);
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await act(async () => {});
    expect(shell.calls('delete_marked')).toEqual([
      { paths: [photo(1, 1).path, photo(2, 1).path], scanId: shell.calls('scan')[0]!.scanId },
    ]);
    // The groups that came behind the dialog keep their marks for the next delete.
    expect(useResults.getState().markedFiles().map((file) => file.id)).toEqual(['g3-f1', 'g4-f1', 'g5-f1']);
    scan.reject('cancelled');
    await act(() => done);
  });

  it('confirms, deletes and shows what the delete left to tell', async () => {
    const failure = { path: photo(2, 1).path, reason: 'Access is denied.' };
    shell = installFakeShell({
      delete_preview: { permanentCount: 1, permanentVolumes: ['//nas/photos'] },
      delete_marked: report({ deleted: [photo(1, 1).path], failed: [failure] }),
    });
    show([group(1), group(2)], { scannedScope: 'all' });
    fireEvent.click(screen.getByTestId('summary-delete'));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Delete marked files?')).toBeTruthy();
    expect(within(dialog).getByText(/^2 file\(s\) will be moved/)).toBeTruthy();
    await act(async () => {});
    expect(screen.getByTestId('delete-network-line').textContent).toMatch(/^1 of them are on a network drive \(\/\/nas\/photos\)/);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await act(async () => {});
    expect(shell.calls('delete_marked')).toEqual([{ paths: [photo(1, 1).path, photo(2, 1).path] }]);
    // The first group lost a file and went; the refused file's group is now the first.
    expect(screen.queryByText('Duplicate Group 2')).toBeNull();
    expect([...area().querySelectorAll<HTMLElement>('[data-testid="photo-card"]')].map((c) => c.dataset.id)).toEqual(['g2-f0', 'g2-f1']);
    expect(card('g2-f1').className).toContain('border-red-500');
    expect(screen.getByTestId('delete-notice').textContent).toBe(
      '1 file(s) were not deleted: Access is denied.1 file(s) moved to the Trash.',
    );
    fireEvent.click(button('Close'));
    expect(screen.queryByTestId('delete-notice')).toBeNull();
  });
});
