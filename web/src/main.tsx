import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
// The translation set-up and the sources store exist before the first render.
import { i18nReady } from './i18n';
import { AppRoot, loadBlurryScreen, loadResultsScreen } from './AppRoot';
import { afterPaint } from './utils/frames';

const container = document.getElementById('root');
if (!container) throw new Error('the page has no element "root" to mount into');

// A stored language other than English is shown from the first render on, never English first.
void i18nReady.then(() =>
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  ),
);

// Once the first screen is up, the other two are fetched and compiled while the user looks at
// it, so that a scan's screen seldom waits for its script. A failure here is met again, and
// reported, when the screen is shown.
void afterPaint()
  .then(() => new Promise((resolve) => setTimeout(resolve, 300)))
  .then(() => Promise.all([loadResultsScreen(), loadBlurryScreen()]))
  .catch(() => {});
