import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
// The translation set-up and the stores exist before the first render.
import './i18n';
import { AppRoot } from './AppRoot';

const container = document.getElementById('root');
if (!container) throw new Error('the page has no element "root" to mount into');

createRoot(container).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
