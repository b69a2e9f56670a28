import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../i18n';
import type { DeleteReport, PhotoRecord } from '../bridge/records';
import { blurryPhoto, deferred } from '../test/blurryFixtures';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { useBlurry } from '../stores/blurry';
import { useDeleteRun } from '../stores/deleteRun';
import { useNavigation } from '../stores/navigation';
import { BlurryScreen } from './BlurryScreen';

const initial = useBlurry.getState();
let shell: FakeShell;

function list(...scores: (number | null)[]) {
  useBlurry.setState({ files: scores.map((score, i) => blurryPhoto(i, score)), selectedFileId: 'b-f0' });
}

beforeEach(() => {
  useBlurry.setState({ ...initial }, true);
  useNavigation.setState({ step: 'blurry' });
  useDeleteRun.setState({ running: false });
  shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] }, cancel_scan: null });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

const slider = () => screen.getByRole('slider') as HTMLInputElement;
const rows = () => screen.queryAllByTestId('blurry-row');
const rowIds = () => rows().map((row) => row.dataset.id);
const summaryLink = () => screen.getAllByRole('button', { name: /^Delete Marked/ })[0] as HTMLButtonElement;
const footerButton = () => screen.getAllByRole('button', { name: /^Delete Marked/ })[1] as HTMLButtonElement;
const flush = () => act(async () => {});

describe('BlurryScreen list and threshold', () => {
  it('with no file: the slider runs to 500 showing 75, the empty text, both deletes disabled', () => {
    render(<BlurryScreen />);
    expect([slider().min, slider().max, slider().value]).toEqual(['0', '500', '75']);
    expect(screen.getByText('Sharpness threshold: 75')).toBeTruthy();
    expect(screen.getByText('Blurrier')).toBeTruthy();
    expect(screen.getByText('Sharper')).toBeTruthy();
    expect(screen.getByText('No blurry photos below the current threshold.')).toBeTruthy();
    // The notes' text colour, as on the results screen's summary bar.
    expect(screen.getByText('Blurry photos shown : 0').className).toContain('text-amber-700');
    expect(summaryLink().disabled).toBe(true);
    expect(footerButton().disabled).toBe(true);
    expect(footerButton().textContent).toBe('Delete Marked');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Pelisto');
    expect(screen.getByText('· Blurry Photos')).toBeTruthy();
  });

  it('shows the files at or under the threshold, with their score badges and details', () => {
    list(12.3, 40.0, 210.7);
    render(<BlurryScreen />);
    expect([slider().max, slider().value]).toEqual(['211', '75']);
    expect(rowIds()).toEqual(['b-f0', 'b-f1']);
    expect(screen.getByText('Blurry photos shown : 2')).toBeTruthy();
    expect(screen.getAllByTestId('blur-score').map((badge) => badge.textContent)).toEqual(['12', '40']);
    const first = within(rows()[0]!);
    expect(first.getByText('IMG_1000.jpg').title).toBe('/home/u/Pictures/IMG_1000.jpg');
    expect(first.getByText(/^4000 x 3000 · 1.00 MB · \d{4}-\d\d-\d\d \d\d:\d\d$/)).toBeTruthy();
  });

  it('shows the slider at its right end when the stored threshold is above every score, and stores a move', () => {
    list(3, 9, 40.2);
    render(<BlurryScreen />);
    expect([slider().max, slider().value]).toEqual(['41', '41']);
    expect(screen.getByText('Sharpness threshold: 41')).toBeTruthy();
    expect(rowIds()).toHaveLength(3);
    fireEvent.change(slider(), { target: { value: '9' } });
    expect(useBlurry.getState().threshold).toBe(9);
    expect(rowIds()).toEqual(['b-f0', 'b-f1']);
    fireEvent.change(slider(), { target: { value: '2' } });
    expect(screen.getByText('No blurry photos below the current threshold.')).toBeTruthy();
  });

  it('shows a photo that failed to decode first, without a picture, as one that cannot be read, and leaves it to a tick of its own', async () => {
    useBlurry.setState({
      files: [blurryPhoto(0, 0, { thumbUrl: '', width: 0, height: 0 }), blurryPhoto(1, 30), blurryPhoto(2, 90)],
    });
    render(<BlurryScreen />);
    expect(rowIds()).toEqual(['b-f0', 'b-f1']);
    expect(rows()[0]!.querySelector('img')).toBeNull();
    expect(rows()[1]!.querySelector('img')).not.toBeNull();
    expect(screen.getAllByTestId('blur-score').map((badge) => badge.textContent)).toEqual(['cannot be read', '30']);
    fireEvent.click(screen.getByRole('button', { name: 'Mark all blurry' }));
    expect(useBlurry.getState().files.map((f) => f.marked)).toEqual([false, true, false]);
    expect(footerButton().textContent).toBe('Delete Marked (1)');
    fireEvent.click(within(rows()[0]!).getByRole('checkbox'));
    expect(footerButton().textContent).toBe('Delete Marked (2)');
    await act(() => i18n.changeLanguage('ja'));
    expect(screen.getAllByTestId('blur-score')[0]!.textContent).toBe('読み込めません');
    await act(() => i18n.changeLanguage('en'));
  });

  it('shows names from the disk as text', () => {
    useBlurry.setState({ files: [blurryPhoto(0, 1, { name: '<img src=x onerror=alert(1)>.jpg' })] });
    render(<BlurryScreen />);
    expect(screen.getByText('<img src=x onerror=alert(1)>.jpg')).toBeTruthy();
    expect(rows()[0]!.querySelectorAll('img')).toHaveLength(1);
  });

  it('shows a byte of a name that is not UTF-8 as U+FFFD, and marks the file by its own path', () => {
    useBlurry.setState({ files: [blurryPhoto(0, 1, { name: 'x\udcff.jpg', path: '/p/x\udcff.jpg' })] });
    render(<BlurryScreen />);
    expect(screen.getByText('x\uFFFD.jpg').title).toBe('/p/x\uFFFD.jpg');
    fireEvent.click(within(rows()[0]!).getByRole('checkbox'));
    expect(useBlurry.getState().markedFiles()).toEqual([{ id: 'b-f0', path: '/p/x\udcff.jpg' }]);
  });
});

describe('BlurryScreen preview', () => {
  it('previews the selected file with the photo rows, also when the threshold hides it', () => {
    list(5, 90);
    useBlurry.setState({ selectedFileId: 'b-f1' });
    render(<BlurryScreen />);
    expect(rowIds()).toEqual(['b-f0']);
    const panel = within(screen.getByTestId('preview-panel'));
    expect(panel.getByTitle('IMG_1001.jpg')).toBeTruthy();
    expect(panel.getByText('Image Size')).toBeTruthy();
    expect(panel.getByTitle('4000 x 3000')).toBeTruthy();
  });

  it('shows the no-selection text when the selected id names no file', () => {
    list(5);
    useBlurry.setState({ selectedFileId: 'b-f9' });
    render(<BlurryScreen />);
    expect(within(screen.getByTestId('preview-panel')).getAllByText('Select a photo to preview')).toHaveLength(2);
  });
});

describe('BlurryScreen rows', () => {
  it('selects on a click of the row and marks through the box without selecting', () => {
    list(1, 2, 3);
    render(<BlurryScreen />);
    fireEvent.click(within(rows()[2]!).getByText('IMG_1002.jpg'));
    expect(useBlurry.getState().selectedFileId).toBe('b-f2');
    expect(rows()[2]!.getAttribute('aria-selected')).toBe('true');
    expect(rows()[2]!.className).toContain('border-accent');
    fireEvent.click(within(rows()[1]!).getByRole('checkbox'));
    expect(useBlurry.getState().selectedFileId).toBe('b-f2');
    expect(rows()[1]!.className).toContain('border-4 border-red-500');
    // A marked selected row shows the red frame, not the selection's.
    fireEvent.click(within(rows()[2]!).getByRole('checkbox'));
    expect(rows()[2]!.className).toContain('border-red-500');
    expect(rows()[2]!.className).not.toContain('border-accent');
  });

  it('lets every file be marked, the last one included, and unmarks them all', () => {
    list(1, 2);
    render(<BlurryScreen />);
    for (const box of screen.getAllByRole('checkbox')) fireEvent.click(box);
    expect(footerButton().textContent).toBe('Delete Marked (2)');
    fireEvent.click(screen.getByRole('button', { name: 'UnMark all' }));
    expect(footerButton().disabled).toBe(true);
  });

  it('draws only the rows in view of a long list, and follows the scroll', () => {
    useBlurry.setState({ files: Array.from({ length: 5000 }, (_, i) => blurryPhoto(i, i / 100)) });
    render(<BlurryScreen />);
    expect(screen.getByText('Blurry photos shown : 5000')).toBeTruthy();
    expect(rows().length).toBeLessThan(40);
    expect(rowIds()[0]).toBe('b-f0');
    const scroller = screen.getByTestId('blurry-list');
    scroller.scrollTop = 16 + 77 * 3000;
    fireEvent.scroll(scroller);
    expect(rowIds()).toContain('b-f3000');
    expect(rowIds()).not.toContain('b-f0');
    expect(rows().length).toBeLessThan(40);
  });
});

describe('BlurryScreen delete', () => {
  const report = (over: Partial<DeleteReport>): DeleteReport => ({ deleted: [], permanent: [], missing: [], failed: [], ...over });

  it('counts and deletes marked files that the threshold hides', async () => {
    list(5, 30, 60, 120);
    shell = installFakeShell({
      delete_preview: { permanentCount: 0, permanentVolumes: [] },
      delete_marked: (args: Record<string, unknown>) => report({ deleted: args.paths as string[] }),
    });
    render(<BlurryScreen />);
    fireEvent.click(screen.getByRole('button', { name: 'Mark all blurry' }));
    fireEvent.change(slider(), { target: { value: '10' } });
    expect(rowIds()).toEqual(['b-f0']);
    expect(footerButton().textContent).toBe('Delete Marked (3)');
    fireEvent.click(footerButton());
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Delete marked photos?')).toBeTruthy();
    expect(within(dialog).getByText('3 photo(s) will be moved to the Trash.')).toBeTruthy();
    await flush();
    expect(shell.calls('delete_preview')[0]).toEqual({ paths: [0, 1, 2].map((i) => blurryPhoto(i, 0).path) });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.calls('delete_marked')).toEqual([{ paths: [0, 1, 2].map((i) => blurryPhoto(i, 0).path) }]);
    expect(useBlurry.getState().files.map((f) => f.id)).toEqual(['b-f3']);
    expect(screen.queryByTestId('delete-notice')).toBeNull();
    expect(screen.getByText('No blurry photos below the current threshold.')).toBeTruthy();
  });

  it('locks the ticks, Mark all and UnMark all and says so while its delete runs', async () => {
    const answer = deferred<DeleteReport>();
    shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] }, delete_marked: () => answer.promise });
    list(5, 6, 7);
    render(<BlurryScreen />);
    const ticks = () => screen.getAllByRole('checkbox') as HTMLInputElement[];
    const markButtons = () => [screen.getByRole('button', { name: 'Mark all blurry' }), screen.getByRole('button', { name: 'UnMark all' })];
    fireEvent.click(ticks()[0]!);
    fireEvent.click(ticks()[1]!);
    fireEvent.click(summaryLink());
    // Delete works once the preview has answered.
    await act(async () => {});
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(screen.getByTestId('delete-running').textContent).toBe('Deleting the marked files… Marks cannot be changed until it ends.');
    expect(markButtons().map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
    expect(ticks().map((tick) => [tick.disabled, tick.checked])).toEqual([[true, true], [true, true], [true, false]]);
    fireEvent.click(ticks()[0]!);
    fireEvent.click(markButtons()[1]!);
    expect(useBlurry.getState().markedCount()).toBe(2);
    await act(async () => answer.resolve(report({ deleted: [blurryPhoto(0, 0).path, blurryPhoto(1, 0).path] })));
    expect(screen.queryByTestId('delete-running')).toBeNull();
    expect(ticks().map((tick) => tick.disabled)).toEqual([false]);
  });

  it('disables both buttons while a delete runs, then shows and closes the notice', async () => {
    const answer = deferred<DeleteReport>();
    shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] }, delete_marked: () => answer.promise });
    list(5, 6);
    render(<BlurryScreen />);
    fireEvent.click(screen.getAllByRole('checkbox')[0]!);
    fireEvent.click(summaryLink());
    // Delete works once the preview has answered.
    await act(async () => {});
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect([summaryLink().disabled, footerButton().disabled]).toEqual([true, true]);
    fireEvent.click(summaryLink());
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => answer.resolve(report({ failed: [{ path: blurryPhoto(0, 0).path, reason: 'Access is denied.' }] })));
    expect(shell.calls('delete_marked')).toHaveLength(1);
    expect([summaryLink().disabled, footerButton().disabled]).toEqual([false, false]);
    expect(screen.getByTestId('delete-notice').textContent).toBe('1 file(s) were not deleted: Access is denied.');
    expect(rowIds()).toEqual(['b-f0', 'b-f1']);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByTestId('delete-notice')).toBeNull();
  });

  it('deletes the files counted when the dialog opened, though a scan answered behind it', async () => {
    const answer = deferred<PhotoRecord[]>();
    shell = installFakeShell({
      scan_blurry: () => answer.promise,
      delete_preview: { permanentCount: 0, permanentVolumes: [] },
      delete_marked: (args: Record<string, unknown>) => report({ deleted: args.paths as string[] }),
    });
    list(5, 6, 7);
    render(<BlurryScreen />);
    fireEvent.click(screen.getAllByRole('checkbox')[0]!);
    fireEvent.click(screen.getAllByRole('checkbox')[1]!);
    let run!: Promise<void>;
    act(() => {
      run = useBlurry.getState().runScan({} as never);
    });
    fireEvent.click(summaryLink());
    const body = () => within(screen.getByRole('dialog')).getByText(/will be moved/).textContent;
    expect(body()).toBe('2 photo(s) will be moved to the Trash.');
    // The new answer lists the same photos and one more, none of them marked.
    await act(async () => {
      answer.resolve([5, 6, 7, 8].map((score, i) => blurryPhoto(i, score)));
      await run;
    });
    expect(body()).toBe('2 photo(s) will be moved to the Trash.');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await flush();
    expect(shell.calls('delete_marked')).toEqual([{ paths: [0, 1].map((i) => blurryPhoto(i, 0).path) }]);
    expect(rowIds()).toEqual(['b-f2', 'b-f3']);
  });

  it('cancels without deleting', () => {
    shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] }, delete_marked: report({}) });
    list(5);
    render(<BlurryScreen />);
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(footerButton());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.calls('delete_marked')).toEqual([]);
  });
});

describe('BlurryScreen scan', () => {
  it('shows "Scanning…" during a scan; Back stops it and a later return shows the list before it', async () => {
    const answer = deferred<PhotoRecord[]>();
    shell = installFakeShell({ scan_blurry: () => answer.promise, cancel_scan: null });
    list(4, 8);
    const { unmount } = render(<BlurryScreen />);
    let run!: Promise<void>;
    act(() => {
      run = useBlurry.getState().runScan({} as never);
    });
    expect(screen.getByText('Scanning…')).toBeTruthy();
    expect(rows()).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(shell.calls('cancel_scan')).toEqual([{}]);
    expect(useNavigation.getState().step).toBe('sources');
    unmount();
    answer.resolve([blurryPhoto(9, 1)]);
    await run;
    render(<BlurryScreen />);
    expect(rowIds()).toEqual(['b-f0', 'b-f1']);
  });

  it('after a new scan lists its answer with its first file selected and no old marks', async () => {
    shell = installFakeShell({ scan_blurry: [blurryPhoto(5, 2), blurryPhoto(6, 3)] });
    useBlurry.setState({ files: [blurryPhoto(0, 1, { marked: true })], selectedFileId: 'b-f0' });
    render(<BlurryScreen />);
    await act(() => useBlurry.getState().runScan({} as never));
    expect(rowIds()).toEqual(['b-f5', 'b-f6']);
    expect(rows()[0]!.getAttribute('aria-selected')).toBe('true');
    expect(footerButton().disabled).toBe(true);
    // Back without a running scan only navigates.
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(shell.calls('cancel_scan')).toEqual([]);
  });
});
