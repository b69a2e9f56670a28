import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { languageDirection, readStoredLanguage, syncLanguageFromSystem, translationTables } from './languages';

export { tablesFromModules } from './languages';

/** The document's `lang` and `dir` follow the interface language. */
export function applyDocumentLanguage(code: string): void {
  const root = document.documentElement;
  root.setAttribute('dir', languageDirection(code));
  root.setAttribute('lang', code);
}

i18n.on('languageChanged', applyDocumentLanguage);

void i18n.use(initReactI18next).init({
  resources: translationTables,
  lng: readStoredLanguage() ?? 'en',
  fallbackLng: 'en',
  // A key missing from "zh-TW" shows the English text, not the one of "zh".
  load: 'currentOnly',
  // React escapes text when it renders it.
  interpolation: { escapeValue: false },
  // The tables are all present: initialise before the first render.
  initAsync: false,
});

applyDocumentLanguage(i18n.language);

// The first render does not wait for the system's answer.
void syncLanguageFromSystem();

export default i18n;
