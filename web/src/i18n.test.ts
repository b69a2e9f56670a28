import { act } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import i18n from './i18n';
import { byLanguage, languageDirection } from './languages';

const root = document.documentElement;

describe('languageDirection', () => {
  it.each([
    ['ar', 'rtl'],
    ['he', 'rtl'],
    ['AR', 'rtl'],
    ['he-IL', 'rtl'],
    ['ar-eg', 'rtl'],
    ['en', 'ltr'],
    ['zh-TW', 'ltr'],
    ['fa', 'ltr'], // not one of the page's languages
    ['arx', 'ltr'],
    ['', 'ltr'],
  ])('%j is %s', (code, direction) => {
    expect(languageDirection(code)).toBe(direction);
  });
});

describe('document language', () => {
  it('is English, left to right, once the script has loaded', () => {
    expect(i18n.language).toBe('en');
    expect(root.getAttribute('lang')).toBe('en');
    expect(root.getAttribute('dir')).toBe('ltr');
  });

  it('follows every change of the interface language', async () => {
    for (const [code, dir] of [
      ['ar', 'rtl'],
      ['he', 'rtl'],
      ['de', 'ltr'],
      ['zh-TW', 'ltr'],
      ['ar', 'rtl'],
      ['en', 'ltr'],
    ]) {
      await act(() => i18n.changeLanguage(code));
      expect([root.getAttribute('lang'), root.getAttribute('dir')]).toEqual([code, dir]);
    }
  });

  it('shows the English text of a key that the current table lacks', async () => {
    // Every shipped table has every key: the English table gets one of its own for the test.
    const key = 'englishOnlyForTest';
    i18n.addResource('en', 'translation', key, 'Only in English');
    try {
      await i18n.changeLanguage('fr');
      expect(i18n.getResource('fr', 'translation', key)).toBeUndefined();
      expect(i18n.t(key)).toBe('Only in English');
      expect(i18n.t('results.back')).toBe('Retour');
    } finally {
      delete (i18n.store.data.en!.translation as Record<string, unknown>)[key];
      await i18n.changeLanguage('en');
    }
  });
});

describe('byLanguage', () => {
  it('takes each language from the folder of its table', () => {
    expect(
      byLanguage({
        '../locales/zh-TW/translation.json': 1,
        '../locales/en/translation.json': 2,
        '../locales/notes.json': 3,
      }),
    ).toEqual({ 'zh-TW': 1, en: 2 });
  });
});
