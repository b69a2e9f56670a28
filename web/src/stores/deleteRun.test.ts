import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeleteReport } from '../bridge/records';
import { blurryPhoto } from '../test/blurryFixtures';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { deferred, group } from '../test/records';
import { summarizeGroups } from '../utils/format';
import { useBlurry } from './blurry';
import { useDeleteRun } from './deleteRun';
import { useResults } from './results';

const initialResults = useResults.getState();
const initialBlurry = useBlurry.getState();

// Each store with marked files of its own, so that a second delete has something to send.
const stores = {
  results: {
    store: useResults,
    fill: () => useResults.setState({ result: summarizeGroups([group(1, 3), group(2)]) }),
  },
  blurry: {
    store: useBlurry,
    fill: () => useBlurry.setState({ files: [0, 1, 2].map((i) => blurryPhoto(i, 10, { marked: i > 0 })) }),
  },
};
type Name = keyof typeof stores;

let shell: FakeShell;
let answers: ReturnType<typeof deferred<DeleteReport>>[];

beforeEach(() => {
  useResults.setState({ ...initialResults }, true);
  useBlurry.setState({ ...initialBlurry }, true);
  useDeleteRun.setState({ running: false });
  answers = [];
  shell = installFakeShell({
    delete_marked: () => {
      const answer = deferred<DeleteReport>();
      answers.push(answer);
      return answer.promise;
    },
  });
  for (const { fill } of Object.values(stores)) fill();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const report: DeleteReport = { deleted: [], permanent: [], missing: [], failed: [{ path: '/x', reason: 'busy' }] };

describe('one delete at a time', () => {
  it.each<[Name, Name, 'answered' | 'rejected']>([
    ['results', 'results', 'answered'],
    ['results', 'results', 'rejected'],
    ['blurry', 'blurry', 'answered'],
    ['blurry', 'blurry', 'rejected'],
    ['results', 'blurry', 'answered'],
    ['blurry', 'results', 'rejected'],
  ])('a %s delete holds off a %s delete until it is %s', async (first, second, ending) => {
    const running = stores[first].store.getState().deleteMarkedFiles();
    expect(useDeleteRun.getState().running).toBe(true);
    const before = stores[second].store.getState();

    // Refused at once: no command, and not one value of the store changed.
    const refused = [
      stores[second].store.getState().deleteMarkedFiles(),
      stores[second].store.getState().deleteMarkedFiles([{ id: 'any', path: '/any.jpg' }]),
    ];
    expect(shell.calls('delete_marked')).toHaveLength(1);
    expect(stores[second].store.getState()).toBe(before);
    await Promise.all(refused);

    if (ending === 'answered') answers[0]!.resolve(report);
    else answers[0]!.reject('delete task: worker gone');
    await running;
    expect(useDeleteRun.getState().running).toBe(false);
    expect(stores[first].store.getState()).toMatchObject({ deleting: false, deleteNotice: { failed: [{}] } });

    const again = stores[second].store.getState().deleteMarkedFiles();
    expect(shell.calls('delete_marked')).toHaveLength(2);
    expect(stores[second].store.getState().deleting).toBe(true);
    answers[1]!.resolve(report);
    await again;
    expect(useDeleteRun.getState().running).toBe(false);
  });

  it('is not taken by a delete that had nothing to send', async () => {
    useBlurry.getState().unmarkAll();
    await useBlurry.getState().deleteMarkedFiles();
    useResults.setState({ result: null });
    await useResults.getState().deleteMarkedFiles();
    expect(useDeleteRun.getState().running).toBe(false);
    expect(shell.calls('delete_marked')).toEqual([]);
  });
});
