import { waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import english from '../locales/en/translation.json';

// The Arabic table is held back until the page's script has run and React has had time to
// render: the first render must wait for it, however late it comes.
const gate = vi.hoisted(() => {
  let open = () => {};
  const opened = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { opened, open: () => open() };
});
vi.mock('../locales/ar/translation.json', async (importOriginal) => {
  await gate.opened;
  return importOriginal();
});

describe('start-up with a stored choice', () => {
  it('renders in the stored language from the first render on, with its table alone fetched', async () => {
    const { default: arabic } = await vi.importActual<{ default: typeof english }>('../locales/ar/translation.json');
    window.localStorage.setItem('pel-ui-language', 'ar');
    const root = document.createElement('div');
    root.id = 'root';
    document.body.append(root);
    // Every text the page puts into its mount point, in the order it appears.
    const seen: string[] = [];
    new MutationObserver(() => seen.push(root.textContent ?? '')).observe(root, {
      childList: true,
      subtree: true,
      characterData: true,
    });

    await import('./main');
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(root.textContent).toBe('');
    gate.open();
    const { default: i18n } = await import('./i18n');
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    await waitFor(() => expect(root.textContent).toContain(arabic.sources.addFolder));

    const first = seen.find((text) => text !== '') ?? '';
    expect(first).toContain(arabic.sources.addFolder);
    expect(seen.filter((text) => text.includes(english.sources.addFolder))).toEqual([]);
    expect(Object.keys(i18n.store.data).sort()).toEqual(['ar', 'en']);
    expect(i18n.language).toBe('ar');
    expect(document.documentElement.getAttribute('lang')).toBe('ar');
    // The system query (en-US here) runs after start and must not replace the choice.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(i18n.language).toBe('ar');
  });
});
