import { act } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n from './i18n';
import refusalCodes from './bridge/refusalCodes.json';
import {
  buildInterfaceLanguages,
  byLanguage,
  interfaceLanguages,
  languageTable,
  matchLanguage,
  nativeLanguageName,
  readStoredLanguage,
  setInterfaceLanguage,
  storedLanguageKey,
  syncLanguageFromSystem,
  tableCodes,
} from './languages';

const expectedOrder = [
  'en', 'zh', 'zh-TW', 'es', 'fr', 'de', 'ja', 'ko', 'vi', 'pl',
  'it', 'ru', 'uk', 'pt', 'cs', 'tr', 'ar', 'he', 'sv', 'bg',
];

type Table = { [key: string]: string | Table };

function flatten(table: Table, prefix = ''): [string, unknown][] {
  return Object.entries(table).flatMap(([key, value]) =>
    typeof value === 'object' && value !== null ? flatten(value, `${prefix}${key}.`) : [[`${prefix}${key}`, value]],
  );
}

// The shipped tables as files: the page itself loads all but English on demand.
const translationTables = byLanguage(
  import.meta.glob<Table>('../locales/*/translation.json', { eager: true, import: 'default' }),
);
const tableOf = (code: string) => translationTables[code] as Table;
const english = flatten(tableOf('en'));
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe('translation tables', () => {
  it('English holds the 173 keys the screens look up', () => {
    expect(english).toHaveLength(173);
    expect(Object.keys(tableOf('en'))).toEqual(['app', 'tray', 'common', 'sources', 'results', 'blurry', 'table']);
  });

  it.each(expectedOrder.filter((code) => code !== 'en'))('%s has the English keys in order, less common.close', (code) => {
    const keys = flatten(tableOf(code)).map(([key]) => key);
    expect(keys).toEqual(english.map(([key]) => key).filter((key) => key !== 'common.close'));
  });

  it.each(expectedOrder)('%s carries the placeholders of every English text, and no broken ones', (code) => {
    const texts = new Map(flatten(tableOf(code)));
    for (const [key, englishText] of english) {
      const text = texts.get(key);
      if (text === undefined) continue;
      expect(typeof text === 'string' && text.trim() !== '', `${code} ${key} is empty`).toBe(true);
      expect(placeholders(text as string), `${code} ${key}`).toEqual(placeholders(englishText as string));
      // A brace left over from a mangled placeholder would be shown to the user.
      expect((text as string).replace(/\{\{\w+\}\}/g, ''), `${code} ${key}`).not.toMatch(/[{}]/);
    }
  });

  // The back end answers each refusal with a code of this list, which its own test reads too.
  it.each(expectedOrder)('%s words every refusal code of the back end, and no other', (code) => {
    const refusals = (tableOf(code).results as Table).refusal as Table;
    expect(Object.keys(refusals)).toEqual(refusalCodes);
    for (const refusal of refusalCodes) {
      const text = refusals[refusal];
      expect(typeof text === 'string' && text.includes(' — '), `${code} ${refusal}`).toBe(true);
    }
  });

  it('keeps the product name, in its Russian form in the Russian table', () => {
    for (const code of expectedOrder) {
      const name = (tableOf(code).app as Table).name;
      if (code === 'ru') expect(name).not.toBe('Pelisto');
      else expect(name).toBe('Pelisto');
    }
  });
});

// The desktop this page runs on has a Trash and a file manager; the words of another system's
// desktop must not reach the user. Each language's list holds the words its table used for them;
// where that desktop's word is also the Linux one (Papierkorb, Corbeille, 回收站, ...) it stays.
const foreignDesktopWordsEverywhere = [/\bWindows\b/, /Explorer/i, /Recycle\s*Bin/i];
const foreignDesktopWords: Record<string, RegExp[]> = {
  ar: [/مستكشف/, /سلة المحذوفات/],
  cs: [/Průzkumník/i],
  es: [/Explorador/i, /reciclaje/i],
  fr: [/Explorateur/i],
  he: [/סייר/, /מיחזור/],
  it: [/Esplora/i],
  ja: [/エクスプローラー/, /ごみ箱/],
  ko: [/탐색기/],
  pl: [/Eksplorator/i],
  pt: [/Explorador/i],
  ru: [/Проводник/i],
  sv: [/Utforskare/i],
  tr: [/Gezgin/i, /Geri Dönüşüm/i],
  uk: [/Провідник/i, /Кошик/i],
  zh: [/资源管理器/],
  'zh-TW': [/檔案總管/, /回收筒/],
};

describe('words of the desktop', () => {
  it.each(expectedOrder)('%s names no facility of another system', (code) => {
    const words = [...foreignDesktopWordsEverywhere, ...(foreignDesktopWords[code] ?? [])];
    const found = flatten(tableOf(code)).flatMap(([key, text]) =>
      words.filter((word) => word.test(String(text))).map((word) => `${key}: ${String(word)}`),
    );
    expect(found).toEqual([]);
  });
});

describe('language list', () => {
  it('has one row and one table per language, in priority order, right to left only for ar and he', () => {
    expect([...languageTable.keys()]).toEqual(expectedOrder);
    expect([...languageTable.values()].map((row) => row.priority)).toEqual(expectedOrder.map((_, i) => i + 1));
    expect([...languageTable.values()].filter((row) => row.direction === 'rtl').map((row) => row.code)).toEqual([
      'ar',
      'he',
    ]);
    expect(Object.keys(translationTables).sort()).toEqual([...expectedOrder].sort());
    expect([...tableCodes].sort()).toEqual([...expectedOrder].sort());
    expect(interfaceLanguages.map((language) => language.code)).toEqual(expectedOrder);
  });

  it('lists a table without a row after the known ones, by name, with a warning naming it', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const list = buildInterfaceLanguages(['xx', 'de', 'ab', 'en']);
    expect(list).toEqual([
      { code: 'en', name: 'English', nativeName: 'English', priority: 1 },
      { code: 'de', name: 'German', nativeName: 'Deutsch', priority: 6 },
      { code: 'ab', name: 'ab', nativeName: 'ab' },
      { code: 'xx', name: 'xx', nativeName: 'xx' },
    ]);
    expect(warn).toHaveBeenCalledTimes(2);
    expect(String(warn.mock.calls[0]?.[0])).toMatch(/"xx".*languages/);
    warn.mockRestore();
  });

  it.each([
    ['fr', 'Français'],
    ['zh-TW', '繁體中文'],
    ['ZH-tw', 'ZH-TW'],
    ['pt-br', 'PT-BR'],
  ])('native name of %j is %j', (code, name) => {
    expect(nativeLanguageName(code)).toBe(name);
  });
});

describe('matchLanguage', () => {
  it.each([
    ['de-DE', 'de'],
    ['zh-TW', 'zh-TW'],
    ['ZH-tw', 'zh-TW'],
    ['zh-CN', 'zh'],
    ['zh-HK', 'zh'],
    ['zh-Hant-TW', 'zh'],
    ['pt-BR', 'pt'],
    ['en-GB', 'en'],
    ['HE', 'he'],
    ['nb-NO', null],
    ['', null],
    [null, null],
    [undefined, null],
  ])('%j selects %j', (locale, code) => {
    expect(matchLanguage(locale)).toBe(code);
  });
});

describe('choice of the interface language', () => {
  afterEach(async () => {
    vi.restoreAllMocks();
    window.localStorage.clear();
    await act(() => i18n.changeLanguage('en'));
  });

  it('reads back only one of the twenty codes, in its exact case', () => {
    for (const [stored, read] of [
      ['de', 'de'],
      ['zh-TW', 'zh-TW'],
      ['DE', null],
      ['zh-tw', null],
      ['xx', null],
      ['', null],
    ] as const) {
      window.localStorage.setItem(storedLanguageKey, stored);
      expect(readStoredLanguage(), stored).toBe(read);
    }
  });

  it('counts a failing local storage as no choice', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage disabled');
    });
    expect(readStoredLanguage()).toBeNull();
  });

  it('stores a picked language and shows it; an unknown code does nothing', async () => {
    await act(() => setInterfaceLanguage('fr'));
    expect(window.localStorage.getItem(storedLanguageKey)).toBe('fr');
    expect(i18n.language).toBe('fr');
    expect(i18n.t('common.cancel')).toBe('Annuler');

    await act(() => setInterfaceLanguage('FR'));
    await act(() => setInterfaceLanguage('nb'));
    expect(window.localStorage.getItem(storedLanguageKey)).toBe('fr');
    expect(i18n.language).toBe('fr');
  });

  it('fetches a table when its language is first picked, and switches only once it is in', async () => {
    expect(i18n.hasResourceBundle('ko', 'translation')).toBe(false);
    const shownAtSwitch: string[] = [];
    const record = () => shownAtSwitch.push(i18n.t('common.cancel'));
    i18n.on('languageChanged', record);
    try {
      await act(() => setInterfaceLanguage('ko'));
    } finally {
      i18n.off('languageChanged', record);
    }
    expect(shownAtSwitch).toEqual([(tableOf('ko').common as Table).cancel]);
    expect(i18n.hasResourceBundle('ko', 'translation')).toBe(true);
    expect(document.documentElement.getAttribute('lang')).toBe('ko');
  });

  it('switches even when the choice cannot be stored', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    await act(() => setInterfaceLanguage('he'));
    expect(i18n.language).toBe('he');
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
  });

  it('follows a German system without storing anything', async () => {
    await act(() => syncLanguageFromSystem(async () => 'de-DE'));
    expect(i18n.language).toBe('de');
    expect(document.documentElement.getAttribute('lang')).toBe('de');
    expect(window.localStorage.getItem(storedLanguageKey)).toBeNull();
  });

  it('keeps a stored choice over the system, also one made while the system was asked', async () => {
    window.localStorage.setItem(storedLanguageKey, 'fr');
    const query = vi.fn(async () => 'de-DE');
    await act(() => syncLanguageFromSystem(query));
    expect(query).not.toHaveBeenCalled();

    window.localStorage.clear();
    await act(() =>
      syncLanguageFromSystem(async () => {
        window.localStorage.setItem(storedLanguageKey, 'it');
        return 'de-DE';
      }),
    );
    expect(i18n.language).toBe('en');
  });

  it('stays put and logs when the query fails; an unmatched answer logs nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failure = new Error('no locale facility');
    await act(() => syncLanguageFromSystem(async () => Promise.reject(failure)));
    expect(warn).toHaveBeenCalledWith('Failed to sync language from system locale:', failure);
    expect(i18n.language).toBe('en');

    warn.mockClear();
    await act(() => syncLanguageFromSystem(async () => 'nb-NO'));
    await act(() => syncLanguageFromSystem(async () => null));
    expect(warn).not.toHaveBeenCalled();
    expect(i18n.language).toBe('en');
  });
});

describe('lookup', () => {
  afterEach(async () => {
    await act(() => i18n.changeLanguage('en'));
  });

  it('shows the English close label in every other language', async () => {
    for (const code of ['de', 'zh-TW', 'ar']) {
      await act(() => i18n.changeLanguage(code));
      expect(i18n.t('common.close')).toBe('Close');
    }
  });

  it('takes a key missing from zh-TW from English, not from Simplified Chinese', async () => {
    i18n.addResource('zh', 'translation', 'test.onlyChinese', '简体');
    i18n.addResource('en', 'translation', 'test.onlyChinese', 'English text');
    await act(() => i18n.changeLanguage('zh-TW'));
    expect(i18n.t('test.onlyChinese')).toBe('English text');
  });

  it('inserts a count as handed, with no plural form and no escaping', async () => {
    expect(i18n.t('results.photosCount', { count: 1 })).toBe('1 photos');
    expect(i18n.t('results.confirmNetwork', { count: 2, volumes: '<b>' })).toContain('(<b>)');
    await act(() => i18n.changeLanguage('de'));
    expect(i18n.t('results.photosCountFiles', { count: 1 })).toBe('1 Dateien');
    expect(i18n.t('sources.bitmapValue', { size: 64 })).toBe('64x64 Pixel');
  });
});
