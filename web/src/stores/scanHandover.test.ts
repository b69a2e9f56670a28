import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';

// The scan parameters of the default settings.
const params = (await import('./sources')).useSources.getState().buildComputerScanParams(['/p']);

afterEach(removeFakeShell);

describe('scan hand-over', () => {
  // The stores load with their screens; a scan may be started before either has come.
  it.each([
    ['runResultsScan', 'scan', { groups: [], totalDuplicates: 0, spaceToSaveBytes: 0 }],
    ['runBlurryScan', 'scan_blurry', []],
  ] as const)('%s before its store is loaded loads it and runs the scan once', async (runner, command, answer) => {
    vi.resetModules();
    const shell = installFakeShell({ [command]: answer });
    const { useScanHandover } = await import('./scanHandover');
    const placeholder = useScanHandover.getState()[runner];
    await placeholder(params);
    expect(shell.calls(command)).toHaveLength(1);
    // The store put its own runner in: the next scan goes straight to it.
    expect(useScanHandover.getState()[runner]).not.toBe(placeholder);
    await useScanHandover.getState()[runner](params);
    expect(shell.calls(command)).toHaveLength(2);
  });
});
