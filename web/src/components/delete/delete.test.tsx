import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import i18n from '../../i18n';
import type { DeleteNotice, DeletePreview, DeleteTarget } from '../../bridge/records';
import { claimDelete, releaseDelete } from '../../stores/deleteRun';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import { DeleteRunningLine } from './DeleteRunningLine';
import {
  DeleteDialog,
  DeleteNoticeBar,
  deleteNoticeLines,
  reasonText,
  rejectedDeleteNotice,
  useDeleteDialog,
  type DeleteSource,
} from '.';

afterEach(() => {
  cleanup();
  releaseDelete();
  removeFakeShell();
  vi.restoreAllMocks();
});

const t = i18n.getFixedT('en');
const notice = (changes: Partial<DeleteNotice>): DeleteNotice => ({ deleted: 0, missing: 0, permanent: 0, failed: [], ...changes });

describe('deleteNoticeLines', () => {
  it.each<[string, Partial<DeleteNotice>, [string, string][]]>([
    ['two permanent and one to the Trash', { deleted: 3, permanent: 2 }, [
      ['permanent', '2 file(s) were on a network drive and had to be deleted permanently: the system keeps no Trash there.'],
      ['recycled', '1 file(s) moved to the Trash.'],
    ]],
    ['only permanent deletions', { deleted: 2, permanent: 2 }, [
      ['permanent', '2 file(s) were on a network drive and had to be deleted permanently: the system keeps no Trash there.'],
    ]],
    ['missing files', { missing: 4 }, [
      ['missing', '4 marked file(s) were no longer on disk - they were removed from the list. Re-scan to see the current state of your folders.'],
    ]],
    ['every kind, in order', {
      deleted: 5, missing: 1, permanent: 1,
      failed: [{ path: '/a', reason: 'Permission denied' }, { path: '/b', reason: 'Busy' }],
    }, [
      ['missing', '1 marked file(s) were no longer on disk - they were removed from the list. Re-scan to see the current state of your folders.'],
      ['refused', '2 file(s) were not deleted:'],
      ['permanent', '1 file(s) were on a network drive and had to be deleted permanently: the system keeps no Trash there.'],
      ['recycled', '4 file(s) moved to the Trash.'],
    ]],
  ])('%s', (_, changes, expected) => {
    expect(deleteNoticeLines(notice(changes), t).map((line) => [line.kind, line.text])).toEqual(expected);
  });

  it('follows the refusal with the first reason only, whether the system or the program refused', () => {
    const lines = deleteNoticeLines(notice({ failed: [{ path: '/a', reason: 'first' }, { path: '/b', reason: 'second' }] }), t);
    expect(lines).toEqual([{ kind: 'refused', text: '2 file(s) were not deleted:', detail: 'first' }]);
    const changed = { path: '/a', reason: 'the back end’s words', code: 'changed-since-scan' };
    expect(deleteNoticeLines(notice({ failed: [changed] }), t)).toEqual([
      { kind: 'refused', text: '1 file(s) were not deleted:', detail: 'file changed since the scan — not deleted' },
    ]);
  });

  it('shows a rejected command as one refusal with its error', () => {
    expect(deleteNoticeLines(rejectedDeleteNotice('delete task: gone'), t)).toEqual([
      { kind: 'refused', text: '1 file(s) were not deleted:', detail: 'delete task: gone' },
    ]);
    expect(rejectedDeleteNotice(new Error('boom')).failed).toEqual([{ path: '', reason: 'boom' }]);
  });
});

describe('refusals by code', () => {
  // What the notice says for a refusal: by its code, whatever the back end's words.
  it.each<[string, string, string, string]>([
    ['not-in-scan', "not in this scan's results — not deleted",
      "not in this scan's results — not deleted", 'nicht unter den Ergebnissen dieser Suche — nicht gelöscht'],
    ['kept-copy-changed', 'worded otherwise by a later back end',
      'the photo kept in this group has changed since the scan — not deleted',
      'das in dieser Gruppe behaltene Foto wurde seit der Suche geändert — nicht gelöscht'],
    ['cannot-compare', 'cannot compare the file with the scan: Permission denied (os error 13) — not deleted',
      'cannot compare the file with the scan: Permission denied (os error 13) — not deleted',
      'die Datei kann nicht mit der Suche verglichen werden: Permission denied (os error 13) — nicht gelöscht'],
    ['not-put-back',
      'moved aside while it was checked and could not be put back: it is now .a.jpg.pelisto-aside-1 in its folder — not deleted',
      'moved aside while it was checked and could not be put back: it is now .a.jpg.pelisto-aside-1 in its folder — not deleted',
      'während der Prüfung beiseitegelegt und konnte nicht zurückgelegt werden: sie heißt jetzt .a.jpg.pelisto-aside-1 in ihrem Ordner — nicht gelöscht'],
    ['trash-failed', 'Cannot move to trash: Unable to find or create trash directory',
      'the Trash refused the file: Unable to find or create trash directory — not deleted',
      'der Papierkorb hat die Datei abgelehnt: Unable to find or create trash directory — nicht gelöscht'],
    // A reason of another form than the code's is shown whole in the place of its detail.
    ['trash-failed', 'the desktop said no',
      'the Trash refused the file: the desktop said no — not deleted',
      'der Papierkorb hat die Datei abgelehnt: the desktop said no — nicht gelöscht'],
    ['not-moved-aside',
      'the file could not be moved aside in its folder, so no copy of it could be proved: Invalid cross-device link (os error 18) — not deleted',
      'the file could not be moved aside in its folder, so no copy of it could be proved: Invalid cross-device link (os error 18) — not deleted',
      'die Datei konnte in ihrem Ordner nicht beiseitegelegt werden, daher ließ sich keine Kopie von ihr nachweisen: Invalid cross-device link (os error 18) — nicht gelöscht'],
    ['trash-move-failed', 'the file could not be moved into the Trash: Invalid argument (os error 22) — not deleted',
      'the file could not be moved into the Trash: Invalid argument (os error 22) — not deleted',
      'die Datei konnte nicht in den Papierkorb verschoben werden: Invalid argument (os error 22) — nicht gelöscht'],
    ['trash-entry-failed', "the Trash's record of the file could not be written: No space left on device (os error 28) — not deleted",
      "the Trash's record of the file could not be written: No space left on device (os error 28) — not deleted",
      'der Eintrag der Datei im Papierkorb konnte nicht geschrieben werden: No space left on device (os error 28) — nicht gelöscht'],
    ['left-in-trash',
      'moved into the Trash while it was checked and could not be put back, as its name is taken: it is now IMG_0001.2.JPG in the Trash — not deleted',
      'moved into the Trash while it was checked and could not be put back, as its name is taken: it is now IMG_0001.2.JPG in the Trash — not deleted',
      'während der Prüfung in den Papierkorb verschoben und konnte nicht zurückgelegt werden, da ihr Name vergeben ist: sie heißt jetzt IMG_0001.2.JPG im Papierkorb — nicht gelöscht'],
    ['kept-copy-no-answer', 'the volume of the photo kept in this group does not answer — not deleted',
      'the volume of the photo kept in this group does not answer — not deleted',
      'der Datenträger des in dieser Gruppe behaltenen Fotos antwortet nicht — nicht gelöscht'],
    ['whole-group-marked', 'every file of this group was marked, and one must be kept — not deleted',
      'every file of this group was marked, and one must be kept — not deleted',
      'jede Datei dieser Gruppe war markiert, und eine muss behalten werden — nicht gelöscht'],
    ['remove-failed', 'Permission denied (os error 13)',
      'the file could not be removed: Permission denied (os error 13) — not deleted',
      'die Datei konnte nicht entfernt werden: Permission denied (os error 13) — nicht gelöscht'],
  ])('%s %j reads in English and German', async (code, reason, english, german) => {
    await i18n.loadLanguages('de');
    const de = i18n.getFixedT('de');
    expect([reasonText({ path: '/a', reason, code }, t), reasonText({ path: '/a', reason, code }, de)]).toEqual([
      english,
      german,
    ]);
  });

  it.each<[string | undefined, string]>([
    [undefined, 'file changed since the scan — not deleted'],
    ['a-code-of-later-times', 'something new — not deleted'],
    ['constructor', 'Permission denied (os error 13)'],
  ])('a reason with the code %j is shown as it came', (code, reason) => {
    expect(reasonText(code === undefined ? { path: '/a', reason } : { path: '/a', reason, code }, t)).toBe(reason);
  });

  it('looks nothing up in a detail: a file name that reads as a key stays as it is', () => {
    const reason = 'moved aside while it was checked and could not be put back: it is now $t(results.back) {{name}} in its folder — not deleted';
    expect(reasonText({ path: '/a', reason, code: 'not-put-back' }, t)).toBe(reason);
  });

  it('follows a change of language in the notice bar', async () => {
    const failed = [{ path: '/a', reason: 'this volume has no Trash, so the file stayed where it is — not deleted', code: 'no-trash' }];
    render(<DeleteNoticeBar notice={notice({ failed })} onDismiss={() => {}} />);
    expect(screen.getByTestId('delete-notice').textContent).toBe(
      '1 file(s) were not deleted: this volume has no Trash, so the file stayed where it is — not deleted',
    );
    try {
      await act(() => i18n.changeLanguage('de'));
      expect(screen.getByTestId('delete-notice').textContent).toBe(
        '1 Datei(en) wurde(n) nicht gelöscht: dieser Datenträger hat keinen Papierkorb, daher bleibt die Datei, wo sie ist — nicht gelöscht',
      );
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });
});

describe('DeleteNoticeBar', () => {
  it('shows nothing without a notice, and closes through its labelled button', () => {
    const onDismiss = vi.fn();
    const { rerender } = render(<DeleteNoticeBar notice={null} onDismiss={onDismiss} />);
    expect(screen.queryByTestId('delete-notice')).toBeNull();
    rerender(<DeleteNoticeBar notice={notice({ failed: [{ path: '/a', reason: 'Access is denied.' }] })} onDismiss={onDismiss} />);
    expect(screen.getByTestId('delete-notice').textContent).toBe('1 file(s) were not deleted: Access is denied.');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});

// A screen of the dialog over a list of marked files, as either result screen holds it, with a
// tile behind it.
function Harness({ source }: { source: DeleteSource }) {
  const dialog = useDeleteDialog(source);
  return (
    <>
      <input type="checkbox" aria-label="tile" />
      <button type="button" onClick={dialog.openDeleteDialog}>
        open
      </button>
      <DeleteDialog dialog={dialog} title="Delete marked photos?" body={(count) => `${count} photo(s)`} />
    </>
  );
}

function sourceOf(files: DeleteTarget[]) {
  return {
    markedFiles: () => files,
    deleteMarkedFiles: vi.fn(async (_files?: DeleteTarget[], _scanId?: string | null) => {}),
    currentScanId: () => 'scan-of-the-marks',
  };
}

const flush = () => act(async () => {});
const deleteButton = () => within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }) as HTMLButtonElement;

describe('delete dialog', () => {
  const files = [
    { id: 'g1-f1', path: '//nas/share/a.jpg' },
    { id: 'g2-f1', path: '//other/photos/b.jpg' },
  ];

  it('does not open without marked files', () => {
    const shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] } });
    render(<Harness source={sourceOf([])} />);
    fireEvent.click(screen.getByText('open'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.calls('delete_preview')).toEqual([]);
  });

  it('opens at once, asks the preview for the marked paths and adds the network line when it answers', async () => {
    let answer!: (preview: DeletePreview) => void;
    const shell = installFakeShell({ delete_preview: () => new Promise((resolve) => (answer = resolve)) });
    render(<Harness source={sourceOf(files)} />);
    fireEvent.click(screen.getByText('open'));
    expect(screen.getByRole('dialog').textContent).toContain('Delete marked photos?2 photo(s)');
    expect(screen.queryByTestId('delete-network-line')).toBeNull();
    expect(shell.calls('delete_preview')).toEqual([{ paths: ['//nas/share/a.jpg', '//other/photos/b.jpg'] }]);
    answer({ permanentCount: 2, permanentVolumes: ['//nas/share', '//other/photos'] });
    await flush();
    expect(screen.getByTestId('delete-network-line').textContent).toBe(
      '2 of them are on a network drive (//nas/share, //other/photos), where the system has no Trash. Those will be deleted permanently and cannot be restored.',
    );
  });

  it('counts only the answer to the latest opening, for the network line and for Delete', async () => {
    const answers: ((preview: DeletePreview) => void)[] = [];
    installFakeShell({ delete_preview: () => new Promise((resolve) => answers.push(resolve)) });
    const source = sourceOf(files);
    render(<Harness source={source} />);
    fireEvent.click(screen.getByText('open'));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByText('open'));
    // The first opening's answer comes late and speaks of a network drive: it is dropped, and
    // the second opening still waits for its own.
    answers[0]!({ permanentCount: 1, permanentVolumes: ['//nas/share'] });
    await flush();
    expect(screen.queryByTestId('delete-network-line')).toBeNull();
    expect(screen.getByTestId('delete-preview-pending')).toBeTruthy();
    fireEvent.click(deleteButton());
    expect(source.deleteMarkedFiles).not.toHaveBeenCalled();
    answers[1]!({ permanentCount: 0, permanentVolumes: [] });
    await flush();
    expect(screen.queryByTestId('delete-network-line')).toBeNull();
    expect(screen.queryByTestId('delete-preview-pending')).toBeNull();
    expect(deleteButton().disabled).toBe(false);
  });

  it('clears the last preview at a new opening', async () => {
    const answers: ((preview: DeletePreview) => void)[] = [];
    installFakeShell({ delete_preview: () => new Promise((resolve) => answers.push(resolve)) });
    render(<Harness source={sourceOf(files)} />);
    fireEvent.click(screen.getByText('open'));
    answers[0]!({ permanentCount: 1, permanentVolumes: ['//nas/share'] });
    await flush();
    expect(screen.getByTestId('delete-network-line')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByText('open'));
    expect(screen.queryByTestId('delete-network-line')).toBeNull();
  });

  it('keeps Delete disabled, saying the destinations are being checked, until the preview answers', async () => {
    let answer!: (preview: DeletePreview) => void;
    installFakeShell({ delete_preview: () => new Promise((resolve) => (answer = resolve)) });
    const source = sourceOf(files);
    render(<Harness source={source} />);
    fireEvent.click(screen.getByText('open'));
    expect(screen.getByTestId('delete-preview-pending').textContent).toBe('Checking where the files will go…');
    expect(deleteButton().disabled).toBe(true);
    // A click while it is checking is no confirmation: the files might go for good unannounced.
    fireEvent.click(deleteButton());
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(source.deleteMarkedFiles).not.toHaveBeenCalled();
    answer({ permanentCount: 1, permanentVolumes: ['//nas/share'] });
    await flush();
    expect(screen.queryByTestId('delete-preview-pending')).toBeNull();
    expect(screen.getByTestId('delete-network-line')).toBeTruthy();
    expect(deleteButton().disabled).toBe(false);
    // Neither the backdrop nor a key closes it.
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(source.deleteMarkedFiles).not.toHaveBeenCalled();
    fireEvent.click(deleteButton());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(source.deleteMarkedFiles).toHaveBeenCalledTimes(1);
    expect(source.deleteMarkedFiles).toHaveBeenCalledWith(files, 'scan-of-the-marks');
  });

  it('counts the files on a volume that gave no answer apart, and lets Delete go for the rest', async () => {
    let answer!: (preview: DeletePreview) => void;
    installFakeShell({ delete_preview: () => new Promise((resolve) => (answer = resolve)) });
    const source = sourceOf(files);
    render(<Harness source={source} />);
    fireEvent.click(screen.getByText('open'));
    answer({ permanentCount: 1, permanentVolumes: ['//nas/share'], unansweredCount: 1, unansweredVolumes: ['/mnt/gone/'] });
    await flush();
    expect(screen.getByTestId('delete-unanswered-line').textContent).toBe(
      '1 of them are on a volume that does not answer (/mnt/gone/). Where they would go cannot be told, and they will not be deleted while it does not answer.',
    );
    expect(screen.getByTestId('delete-network-line')).toBeTruthy();
    expect(deleteButton().disabled).toBe(false);
    fireEvent.click(deleteButton());
    expect(source.deleteMarkedFiles).toHaveBeenCalledWith(files, 'scan-of-the-marks');
  });

  it('says it is checking in the interface language', async () => {
    installFakeShell({ delete_preview: () => new Promise(() => {}) });
    render(<Harness source={sourceOf(files)} />);
    try {
      await act(() => i18n.changeLanguage('de'));
      fireEvent.click(screen.getByText('open'));
      expect(screen.getByTestId('delete-preview-pending').textContent).toBe('Es wird geprüft, wohin die Dateien gehen …');
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });

  it('starts no delete while one runs: it does not open, and its Delete waits for the running one', async () => {
    const shell = installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] } });
    const source = sourceOf(files);
    render(<Harness source={source} />);
    act(() => void claimDelete());
    fireEvent.click(screen.getByText('open'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.calls('delete_preview')).toEqual([]);
    act(() => releaseDelete());
    fireEvent.click(screen.getByText('open'));
    await flush();
    const confirm = within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(false);
    // A delete that began while the dialog was open.
    act(() => void claimDelete());
    expect(confirm.disabled).toBe(true);
    fireEvent.click(confirm);
    expect(source.deleteMarkedFiles).not.toHaveBeenCalled();
    act(() => releaseDelete());
    expect(confirm.disabled).toBe(false);
    fireEvent.click(confirm);
    expect(source.deleteMarkedFiles).toHaveBeenCalledTimes(1);
  });

  it('holds the keyboard while open and gives the focus back to its opener', async () => {
    installFakeShell({ delete_preview: { permanentCount: 0, permanentVolumes: [] } });
    const source = sourceOf(files);
    render(<Harness source={source} />);
    const opener = screen.getByText('open');
    const tile = screen.getByRole('checkbox', { name: 'tile' });
    const behind = tile.parentElement!;
    const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });
    const focused = () => document.activeElement?.textContent;
    for (const close of ['Cancel', 'Delete']) {
      fireEvent.click(opener);
      expect(focused()).toBe('Cancel');
      // Delete is out of the round until the preview answers.
      tab();
      expect(focused()).toBe('Cancel');
      await flush();
      expect(behind.hasAttribute('inert')).toBe(true);
      tab();
      expect(focused()).toBe('Delete');
      tab();
      expect(focused()).toBe('Cancel');
      tab(true);
      expect(focused()).toBe('Delete');
      // Focus that reaches the page behind is brought back.
      tile.focus();
      expect(focused()).toBe('Cancel');
      fireEvent.click(screen.getByRole('button', { name: close }));
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(document.activeElement).toBe(opener);
      expect(behind.hasAttribute('inert')).toBe(false);
    }
    expect(source.deleteMarkedFiles).toHaveBeenCalledTimes(1);
  });

  it('goes ahead without a network line when the preview fails', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeShell({ delete_preview: new Error('delete preview task: gone') });
    const source = sourceOf(files);
    render(<Harness source={source} />);
    fireEvent.click(screen.getByText('open'));
    await flush();
    expect(logged).toHaveBeenCalledWith('delete preview failed', 'delete preview task: gone');
    expect(screen.queryByTestId('delete-network-line')).toBeNull();
    expect(screen.queryByTestId('delete-preview-pending')).toBeNull();
    fireEvent.click(deleteButton());
    expect(source.deleteMarkedFiles).toHaveBeenCalledTimes(1);
  });
});

describe('delete running line', () => {
  it('tells how many of the files are done once the back end counts, and only for a delete that runs', async () => {
    const shell = installFakeShell({});
    render(<DeleteRunningLine />);
    await flush();
    shell.emit('delete-progress', { handled: 5, total: 9 });
    expect(screen.queryByTestId('delete-running')).toBeNull();
    act(() => void claimDelete());
    expect(screen.getByTestId('delete-running').textContent).toBe(
      'Deleting the marked files… Marks cannot be changed until it ends.',
    );
    act(() => shell.emit('delete-progress', { handled: 3, total: 1000 }));
    expect(screen.getByTestId('delete-running').textContent).toBe(
      'Deleting the marked files… 3 of 1000 done. Marks cannot be changed until it ends.',
    );
    act(() => shell.emit('delete-progress', { handled: 'many' }));
    expect(screen.getByTestId('delete-running').textContent).toContain('3 of 1000 done');
    act(() => releaseDelete());
    expect(screen.queryByTestId('delete-running')).toBeNull();
    // The next delete starts without the last one's count.
    act(() => void claimDelete());
    expect(screen.getByTestId('delete-running').textContent).not.toContain('done');
  });
});
