import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../i18n';
import type { LeftAsideFile } from '../../bridge/records';
import { claimDelete, releaseDelete } from '../../stores/deleteRun';
import { useLeftAside } from '../../stores/leftAside';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import { LeftAsideNotice } from './LeftAsideNotice';

afterEach(() => {
  cleanup();
  releaseDelete();
  removeFakeShell();
  useLeftAside.setState({ files: [], refused: null });
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});
const first: LeftAsideFile = {
  folder: '/home/u/Pictures',
  name: 'a.jpg',
  aside: '.a.jpg.pelisto-aside-1',
  checked: true,
  gone: false,
  key: '/home/u/Pictures .a.jpg.pelisto-aside-1',
};
// A name that reads as a translation key or a placeholder is shown as it is.
const second: LeftAsideFile = {
  folder: '/mnt/nas/2024',
  name: '$t(results.back) {{name}}.jpg',
  aside: '.x.pelisto-aside-2',
  checked: true,
  gone: false,
  key: '/mnt/nas/2024 .x.pelisto-aside-2',
};

const title = () => screen.getByTestId('left-aside-notice').querySelector('p')!.textContent;
const lines = () => screen.queryAllByTestId('left-aside-file').map((line) => line.textContent);

describe('left-aside notice', () => {
  it('asks the list at the start, once the event is heard, and names every file with its folder', async () => {
    let listenedWhenAsked = -1;
    const shell = installFakeShell({
      left_aside: () => {
        listenedWhenAsked = shell.listenerCount('left-aside');
        return [first, second];
      },
    });
    render(<LeftAsideNotice />);
    await flush();
    // Asked after the subscription: no change can fall between the answer and the first event.
    expect(listenedWhenAsked).toBe(1);
    expect(shell.calls('left_aside')).toEqual([{}]);
    expect(title()).toBe(
      '2 file(s) could not be put back under their own names after a delete. They are still in their folders, under these names:',
    );
    expect(lines()).toEqual([
      '/home/u/Pictures: .a.jpg.pelisto-aside-1 (was a.jpg)',
      '/mnt/nas/2024: .x.pelisto-aside-2 (was $t(results.back) {{name}}.jpg)',
    ]);
  });

  it('tells apart the files whose volume could not be looked at', async () => {
    const away = { folder: '/mnt/share', name: 'b.jpg', aside: '.pelisto-aside-7-0-1', checked: false, gone: false, key: 'k' };
    // An answer of the older shape, without `checked`, is a file seen aside.
    installFakeShell({ left_aside: [{ folder: first.folder, name: first.name, aside: first.aside }, away] });
    render(<LeftAsideNotice />);
    await flush();
    expect(title()).toBe(
      '1 file(s) could not be put back under their own names after a delete. They are still in their folders, under these names:',
    );
    expect(screen.getByTestId('left-aside-unchecked').textContent).toBe(
      '1 file(s) of an interrupted delete could not be checked: their volumes were not there or did not answer. They may be in their folders under these names; the next start looks again:',
    );
    expect(lines()).toEqual([
      '/home/u/Pictures: .a.jpg.pelisto-aside-1 (was a.jpg)',
      '/mnt/share: .pelisto-aside-7-0-1 (was b.jpg)',
    ]);
  });

  it('offers to let go only of the files under neither name, and says why one was kept', async () => {
    const gone: LeftAsideFile = { ...second, checked: false, gone: true };
    const other: LeftAsideFile = { ...gone, aside: '.y.pelisto-aside-3', key: '/mnt/nas/2024 .y.pelisto-aside-3' };
    const shell = installFakeShell({
      left_aside: [first, gone, other],
      dismiss_left_aside: ({ key }: Record<string, unknown>) =>
        key === gone.key ? [first, other] : new Error('its folder cannot be looked at: its volume did not answer'),
    });
    render(<LeftAsideNotice />);
    await flush();
    expect(screen.getByTestId('left-aside-gone').textContent).toBe(
      '2 file(s) of an interrupted delete are in their folders under neither name now: they were moved or deleted outside the program. You can remove from the list those you no longer look for:',
    );
    const buttons = () => screen.queryAllByTestId('left-aside-dismiss');
    expect(buttons().map((b) => b.textContent)).toEqual(['Remove from the list', 'Remove from the list']);

    act(() => buttons()[0]!.click());
    await flush();

    expect(shell.calls('dismiss_left_aside')).toEqual([{ key: gone.key }]);
    expect(lines()).toEqual([
      '/home/u/Pictures: .a.jpg.pelisto-aside-1 (was a.jpg)',
      '/mnt/nas/2024: .y.pelisto-aside-3 (was $t(results.back) {{name}}.jpg)Remove from the list',
    ]);

    act(() => buttons()[0]!.click());
    await flush();

    expect(lines()).toHaveLength(2);
    expect(screen.getByTestId('left-aside-refused').textContent).toBe(
      'Kept: its folder cannot be looked at: its volume did not answer',
    );
  });

  it('follows the event, and goes when the list is empty', async () => {
    const shell = installFakeShell({ left_aside: [] });
    render(<LeftAsideNotice />);
    await flush();
    expect(screen.queryByTestId('left-aside-notice')).toBeNull();
    act(() => shell.emit('left-aside', [first]));
    expect(lines()).toEqual(['/home/u/Pictures: .a.jpg.pelisto-aside-1 (was a.jpg)']);
    act(() => shell.emit('left-aside', [first, second]));
    expect(lines()).toHaveLength(2);
    act(() => shell.emit('left-aside', []));
    expect(screen.queryByTestId('left-aside-notice')).toBeNull();
  });

  it('asks again each time a delete ends, not when it starts', async () => {
    let list: LeftAsideFile[] = [];
    const shell = installFakeShell({ left_aside: () => list });
    render(<LeftAsideNotice />);
    await flush();
    act(() => void claimDelete());
    await flush();
    expect(shell.calls('left_aside')).toHaveLength(1);
    list = [second];
    act(() => releaseDelete());
    await flush();
    expect(shell.calls('left_aside')).toHaveLength(2);
    expect(lines()).toEqual(['/mnt/nas/2024: .x.pelisto-aside-2 (was $t(results.back) {{name}}.jpg)']);
    // A later start put the file back.
    list = [];
    act(() => void claimDelete());
    act(() => releaseDelete());
    await flush();
    expect(screen.queryByTestId('left-aside-notice')).toBeNull();
  });

  it('shows nothing and logs when the list cannot be asked', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeShell();
    render(<LeftAsideNotice />);
    await flush();
    expect(screen.queryByTestId('left-aside-notice')).toBeNull();
    expect(error).toHaveBeenCalledWith('left aside list failed', 'Command left_aside not found');
  });

  it('stops listening when it goes, and takes no answer that comes after', async () => {
    let answer!: (files: LeftAsideFile[]) => void;
    const shell = installFakeShell({ left_aside: () => new Promise((resolve) => (answer = resolve)) });
    const { unmount } = render(<LeftAsideNotice />);
    await flush();
    unmount();
    expect(shell.listenerCount('left-aside')).toBe(0);
    answer([first]);
    await flush();
    expect(useLeftAside.getState().files).toEqual([]);
  });

  it.each<[string, string, string]>([
    ['de', '1 Datei(en) konnte(n) nach einem Löschen nicht unter ihren eigenen Namen zurückgelegt werden. Sie liegen weiter in ihren Ordnern, unter diesen Namen:',
      '/home/u/Pictures: .a.jpg.pelisto-aside-1 (vorher a.jpg)'],
    // Paths keep their own left-to-right order inside a right-to-left text.
    ['he', '1 קבצים לא הוחזרו לשמם המקורי אחרי מחיקה. הם עדיין בתיקיות שלהם, בשמות הבאים:',
      '\u2066/home/u/Pictures\u2069: \u2066.a.jpg.pelisto-aside-1\u2069 (בעבר \u2066a.jpg\u2069)'],
  ])('reads in %s', async (code, heading, line) => {
    installFakeShell({ left_aside: [first] });
    render(<LeftAsideNotice />);
    await flush();
    try {
      await act(() => i18n.changeLanguage(code));
      expect([title(), lines()]).toEqual([heading, [line]]);
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });
});
