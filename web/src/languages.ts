export type TextDirection = 'ltr' | 'rtl';

export interface LanguageRow {
  code: string;
  name: string;
  nativeName: string;
  priority: number;
  direction: TextDirection;
}

const rows: LanguageRow[] = [
  { code: 'en', name: 'English', nativeName: 'English', priority: 1, direction: 'ltr' },
  { code: 'zh', name: 'Simplified Chinese', nativeName: '简体中文', priority: 2, direction: 'ltr' },
  { code: 'zh-TW', name: 'Traditional Chinese', nativeName: '繁體中文', priority: 3, direction: 'ltr' },
  { code: 'es', name: 'Spanish', nativeName: 'Español', priority: 4, direction: 'ltr' },
  { code: 'fr', name: 'French', nativeName: 'Français', priority: 5, direction: 'ltr' },
  { code: 'de', name: 'German', nativeName: 'Deutsch', priority: 6, direction: 'ltr' },
  { code: 'ja', name: 'Japanese', nativeName: '日本語', priority: 7, direction: 'ltr' },
  { code: 'ko', name: 'Korean', nativeName: '한국어', priority: 8, direction: 'ltr' },
  { code: 'vi', name: 'Vietnamese', nativeName: 'Tiếng Việt', priority: 9, direction: 'ltr' },
  { code: 'pl', name: 'Polish', nativeName: 'Polski', priority: 10, direction: 'ltr' },
  { code: 'it', name: 'Italian', nativeName: 'Italiano', priority: 11, direction: 'ltr' },
  { code: 'ru', name: 'Russian', nativeName: 'Русский', priority: 12, direction: 'ltr' },
  { code: 'uk', name: 'Ukrainian', nativeName: 'Українська', priority: 13, direction: 'ltr' },
  { code: 'pt', name: 'Portuguese', nativeName: 'Português', priority: 14, direction: 'ltr' },
  { code: 'cs', name: 'Czech', nativeName: 'Čeština', priority: 15, direction: 'ltr' },
  { code: 'tr', name: 'Turkish', nativeName: 'Türkçe', priority: 16, direction: 'ltr' },
  { code: 'ar', name: 'Arabic', nativeName: 'العربية', priority: 17, direction: 'rtl' },
  { code: 'he', name: 'Hebrew', nativeName: 'עברית', priority: 18, direction: 'rtl' },
  { code: 'sv', name: 'Swedish', nativeName: 'Svenska', priority: 19, direction: 'ltr' },
  { code: 'bg', name: 'Bulgarian', nativeName: 'Български', priority: 20, direction: 'ltr' },
];

/** The known languages by code, in priority order. */
export const languageTable: ReadonlyMap<string, LanguageRow> = new Map(rows.map((row) => [row.code, row]));

/** "rtl" when the code's primary subtag (any case) names a right-to-left row. */
export function languageDirection(code: string): TextDirection {
  const primary = code.split('-', 1)[0]?.toLowerCase() ?? '';
  return languageTable.get(primary)?.direction ?? 'ltr';
}
