import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import english from '../locales/en/translation.json';
import { languageDirection, readStoredLanguage, syncLanguageFromSystem, tableBackend } from './languages';

/** The document's `lang` and `dir` follow the interface language. */
export function applyDocumentLanguage(code: string): void {
  const root = document.documentElement;
  root.setAttribute('dir', languageDirection(code));
  root.setAttribute('lang', code);
}

i18n.on('languageChanged', applyDocumentLanguage);

/**
 * Settles once the start language's table is in: at once for English, after its file for
 * another stored language. The first render waits for it, so that it is in that language.
 */
export const i18nReady: Promise<unknown> = i18n.use(tableBackend).use(initReactI18next).init({
  resources: { en: { translation: english } },
  // The other tables come through the backend, each when its language is first asked for.
  partialBundledLanguages: true,
  lng: readStoredLanguage() ?? 'en',
  fallbackLng: 'en',
  // A key missing from "zh-TW" shows the English text, not the one of "zh".
  load: 'currentOnly',
  // React escapes text when it renders it.
  interpolation: { escapeValue: false },
  // Set the language now; only its table, if not English, arrives later.
  initAsync: false,
});

applyDocumentLanguage(i18n.language);

// The first render does not wait for the system's answer.
void syncLanguageFromSystem();

export default i18n;
