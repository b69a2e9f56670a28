import { useNavigation } from '../stores/navigation';
import { ScreenPlaceholder } from './ScreenPlaceholder';

export function BlurryScreen() {
  const goToSources = useNavigation((state) => state.goToSources);
  return (
    <ScreenPlaceholder title="Blurry Photos">
      <button type="button" className="btn-secondary" onClick={goToSources}>
        Back
      </button>
    </ScreenPlaceholder>
  );
}
