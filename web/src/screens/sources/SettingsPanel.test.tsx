import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import i18n from '../../i18n';
import { tableCodes } from '../../languages';
import { defaultSettings, useSources } from '../../stores/sources';
import { SettingsPanel } from './SettingsPanel';

const settings = () => useSources.getState().settings;
const slider = (name: string) => screen.getByRole('slider', { name }) as HTMLInputElement;
const shows = (text: string) => screen.queryByText(text) !== null;

beforeEach(() => {
  localStorage.clear();
  useSources.setState({ folders: [], files: [], settings: { ...defaultSettings } });
});

afterEach(async () => {
  cleanup();
  await act(() => i18n.changeLanguage('en'));
});

describe('SettingsPanel', () => {
  it('shows the defaults', () => {
    render(<SettingsPanel />);
    expect(screen.getByRole('button', { name: 'Photos' }).getAttribute('aria-pressed')).toBe('true');
    expect((screen.getByRole('radio', { name: 'Similar Match (Recommended)' }) as HTMLInputElement).checked).toBe(true);
    expect(screen.getByTestId('sample-pictures')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Medium' }).getAttribute('aria-pressed')).toBe('true');
    expect(slider('Matching Level').value).toBe('60');
    for (const caption of ['64x64 pixels', '30 seconds and less', '5 Meters']) expect(shows(caption)).toBe(true);
    for (const box of screen.getAllByRole('checkbox')) expect((box as HTMLInputElement).checked).toBe(false);
    expect(shows('Videos and other files are matched as exact (byte-identical) duplicates — perceptual similarity applies to photos only.')).toBe(false);
  });

  it('gives the sliders their ranges, steps and end labels', () => {
    render(<SettingsPanel />);
    const ranges = ['Matching Level', 'Bitmap Size', 'Time Interval', 'GPS'].map((name) => {
      const s = slider(name);
      return [s.min, s.max, s.step];
    });
    expect(ranges).toEqual([
      ['0', '100', '1'],
      ['8', '256', '8'],
      ['0', '120', '5'],
      ['0', '100', '1'],
    ]);
    // Time interval reads More … Less, GPS Less … More.
    const labels = (name: string) => within(slider(name).parentElement!).getAllByText(/^(More|Less)$/).map((e) => e.textContent);
    expect(labels('Time Interval')).toEqual(['More', 'Less']);
    expect(labels('GPS')).toEqual(['Less', 'More']);
  });

  it('writes every control to the store at once', () => {
    render(<SettingsPanel />);
    fireEvent.change(slider('Bitmap Size'), { target: { value: '100' } });
    fireEvent.change(slider('Time Interval'), { target: { value: '47' } });
    fireEvent.change(slider('Matching Level'), { target: { value: '73' } });
    fireEvent.change(slider('GPS'), { target: { value: '12' } });
    fireEvent.click(screen.getByRole('button', { name: 'High' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Include Flipped Images' }));
    expect(settings()).toMatchObject({
      bitmapSize: 104, timeInterval: 45, matchingLevel: 73, gps: 12, accuracy: 'high', includeFlipped: true,
    });
    expect(shows('104x104 pixels')).toBe(true);
    expect(JSON.parse(localStorage.getItem('pel-sources')!).state.settings.gps).toBe(12);
  });

  it('hides only the sample pictures for the exact method', () => {
    render(<SettingsPanel />);
    fireEvent.click(screen.getByRole('radio', { name: 'Exact Match' }));
    expect(settings().method).toBe('exact');
    expect(screen.queryByTestId('sample-pictures')).toBeNull();
    expect(shows('Accuracy')).toBe(true);
    expect(screen.getAllByRole('slider')).toHaveLength(4);
  });

  it('outside the photo scope hides the photo block, shows the note and keeps the values', () => {
    useSources.getState().setSettings({ matchingLevel: 80, method: 'similar' });
    render(<SettingsPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Photos + Video' }));
    expect(settings()).toMatchObject({ fileScope: 'photosVideo', method: 'similar', matchingLevel: 80 });
    expect(useSources.getState().buildScanParams().comparisonMethod).toBe('exact');
    expect(screen.queryAllByRole('slider')).toHaveLength(0);
    expect(screen.queryByRole('radio')).toBeNull();
    expect(shows('Comparison Method')).toBe(false);
    expect(screen.getByText(/perceptual similarity applies to photos only/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Photos' }));
    expect(slider('Matching Level').value).toBe('80');
  });

  it('draws the exact-only note in the notes\' colours: amber 700 text inside an amber 300 border', () => {
    useSources.getState().setSettings({ fileScope: 'all' });
    render(<SettingsPanel />);
    const note = screen.getByText(/perceptual similarity applies to photos only/).className.split(' ');
    expect(note).toEqual(expect.arrayContaining(['bg-amber-50', 'text-amber-700', 'border', 'border-amber-300']));
    expect(note.filter((name) => /^text-amber-/.test(name))).toEqual(['text-amber-700']);
  });

  it('names its two segmented controls after what they choose', () => {
    render(<SettingsPanel />);
    expect(within(screen.getByRole('group', { name: 'What to Find' })).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Photos',
      'Photos + Video',
      'All Files',
    ]);
    expect(within(screen.getByRole('group', { name: 'Accuracy' })).getByRole('button', { name: 'High' })).toBeTruthy();
  });

  it('resets the nine settings and keeps the chosen language', async () => {
    render(<SettingsPanel />);
    await act(() => i18n.changeLanguage('en'));
    localStorage.setItem('pel-ui-language', 'de');
    fireEvent.click(screen.getByRole('button', { name: 'All Files' }));
    fireEvent.click(screen.getByRole('button', { name: 'Reset Default Settings' }));
    expect(settings()).toEqual(defaultSettings);
    expect(localStorage.getItem('pel-ui-language')).toBe('de');
  });

  it('lists every interface language by native name and switches to the chosen one', async () => {
    render(<SettingsPanel />);
    fireEvent.click(screen.getByRole('button', { name: /English/ }));
    const items = screen.getAllByRole('menuitem').map((item) => item.textContent);
    expect(items[0]).toBe('English');
    expect(items).toHaveLength(tableCodes.length);
    // A language other than the one shown, so that the switch is seen.
    await act(async () => {
      fireEvent.click(screen.getByRole('menuitem', { name: 'Deutsch' }));
    });
    expect(localStorage.getItem('pel-ui-language')).toBe('de');
    // The German table may still be on its way: the switch comes when it is in.
    await waitFor(() => expect(i18n.language).toBe('de'));
    expect(screen.getByRole('button', { name: /Deutsch/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Standardeinstellungen wiederherstellen' })).toBeTruthy();
  });

  it('shows a language without a row by its code in capitals', async () => {
    await act(() => i18n.changeLanguage('xx'));
    render(<SettingsPanel />);
    expect(screen.getByRole('button', { name: /^XX/ })).toBeTruthy();
  });
});
