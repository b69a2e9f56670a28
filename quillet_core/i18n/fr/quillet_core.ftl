# Core
core_similarity_original = Original
core_similarity_very_high = Très élevée
core_similarity_high = Élevée
core_similarity_medium = Moyenne
core_similarity_small = Faible
core_similarity_very_small = Très faible
core_similarity_minimal = Minimale

core_cannot_open_dir = Impossible d’ouvrir le dossier {$dir}, raison : {$reason}
core_cannot_read_entry_dir = Impossible de lire une entrée du dossier {$dir}, raison : {$reason}
core_cannot_read_metadata_dir = Impossible de lire les métadonnées dans le dossier {$dir}, raison : {$reason}
core_cannot_read_metadata_file = Impossible de lire les métadonnées du fichier {$file}, raison : {$reason}
core_file_modified_before_epoch = Le fichier {$name} semble avoir été modifié avant l’époque Unix
core_folder_modified_before_epoch = Le dossier {$name} semble avoir été modifié avant l’époque Unix
core_file_no_modification_date = Impossible d’obtenir la date de modification du fichier {$name}, raison : {$reason}
core_folder_no_modification_date = Impossible d’obtenir la date de modification du dossier {$name}, raison : {$reason}
core_unknown_directory_entry = Type d’entrée de dossier inconnu « { $path } »
core_invalid_symlink_infinite_recursion = Récursion infinie
core_invalid_symlink_non_existent_destination = Fichier de destination inexistant

core_cannot_start_scan_no_included_paths = Impossible de lancer l’analyse : aucun chemin n’est inclus
core_skip_exist_check_all_included_paths_nonexistent = Impossible de lancer l’analyse : aucun des chemins inclus n’existe
core_missing_no_chosen_included_path = Aucun chemin inclus valide n’a été choisi (les chemins exclus ont peut-être exclu tous les chemins inclus)
core_reference_included_paths_same = Impossible de lancer l’analyse : tous les chemins inclus valides sont aussi des chemins de référence ; vérifiez ou désactivez les chemins de référence
core_path_must_exists = Le chemin fourni doit exister, { $path } est ignoré
core_must_be_directory_or_file = Le chemin fourni doit désigner un dossier ou un fichier valide, { $path } est ignoré
core_needs_allowed_extensions_limited_by_tool = Impossible de lancer l’analyse : toutes les extensions de cet outil ({ $extensions }) ont été exclues
core_needs_allowed_extensions = Impossible de lancer l’analyse : aucune extension autorisée ne reste
core_excluded_paths_pointless_slash = Exclure / n’a pas de sens, car aucun fichier ne serait analysé
core_paths_unable_to_get_device_id = Impossible d’obtenir l’identifiant de périphérique du dossier { $path }
core_folder_does_not_exist = Le dossier « { $path } » n’existe pas
core_path_not_directory = Le chemin « { $path } » n’est pas un dossier
core_test_error_for_folder = Erreur de test pour le dossier « { $path } »
core_invalid_extension_contains_space = L’extension « { $extension } » contient une espace, elle est ignorée
core_invalid_extension_contains_dot = L’extension « { $extension } » contient un point, elle est ignorée
core_needs_to_set_at_least_one_broken_option = Choisissez au moins un type de fichier endommagé à vérifier
core_needs_to_set_at_least_one_bad_name_option = Choisissez au moins une règle de nom incorrect à vérifier
core_no_similarity_method_selected = Choisissez au moins une méthode de similarité

core_cannot_create_or_open_cache_file = Impossible de créer ou d’ouvrir le fichier de cache « { $file } », raison : { $reason }
core_failed_to_load_data_from_cache = Échec du chargement des données du fichier de cache { $file }, raison : { $reason }
core_failed_to_load_data_from_json_cache = Échec du chargement des données du fichier de cache JSON { $file }, raison : { $reason }
core_failed_to_write_data_to_cache = Impossible d’écrire dans le fichier de cache « { $file } », raison : { $reason }
core_properly_saved_cache_entries = { $count } entrées de cache enregistrées dans le fichier.
core_cannot_create_config_folder = Impossible de créer le dossier de configuration « { $folder } », raison : { $reason }
core_cannot_create_cache_folder = Impossible de créer le dossier de cache « { $folder } », raison : { $reason }
core_cannot_set_config_cache_path = Impossible de définir le chemin de configuration et de cache : ils ne seront pas utilisés.

core_error_removing = Erreur lors de la suppression de « { $file } » : { $error }
core_error_moving_to_trash = Erreur lors du déplacement de « { $file } » vers la corbeille : { $error }
core_not_directory_remove = Tentative de supprimer le dossier « { $path } », qui n’est pas un dossier
core_cannot_read_directory = Impossible de lire le dossier « { $path } »
core_cannot_read_entry_from_directory = Impossible de lire une entrée du dossier « { $path } »
core_folder_contains_file_inside = Le dossier « { $folder } » contient le fichier « { $entry } »

core_messages_limit_reached_characters = Les messages dépassent la limite de { $limit } caractères, la suite a été coupée
core_messages_limit_reached_lines = Les messages dépassent la limite de { $limit } lignes, la suite a été coupée

core_unable_check_hash_of_file = Impossible de vérifier l’empreinte du fichier « { $file } », raison : { $reason }
core_error_checking_hash_of_file = Erreur lors de la vérification de l’empreinte du fichier « { $file } », raison : { $reason }
core_error_comparing_fingerprints = Erreur lors de la comparaison des empreintes, raison : { $reason }
core_unknown_exif_tag_group = Groupe de balises EXIF inconnu « { $group } »
core_image_zero_dimensions = L’image a une largeur ou une hauteur nulle « { $path } »
core_image_open_failed = Impossible d’ouvrir le fichier image « { $path } » : { $reason }
core_image_too_large = L’image est trop grande ({ $width }x{ $height }) : plus que les { $max } pixels pris en charge

core_failed_to_spawn_command = Impossible de lancer la commande « { $command } », raison : { $reason }
core_failed_to_check_process_status = Impossible de vérifier l’état de la commande « { $command } », raison : { $reason }
core_failed_to_wait_for_process = Échec de l’attente de la commande « { $command } », raison : { $reason }

core_video_file_does_not_exist = Le fichier vidéo « { $path } » n’existe pas
core_failed_to_read_video_properties = Impossible de lire les propriétés de la vidéo « { $file } », raison : { $reason }
core_failed_to_get_video_metadata = Impossible d’obtenir les métadonnées de la vidéo « { $file } », raison : { $reason }
core_failed_to_get_video_codec = Impossible d’obtenir le codec de la vidéo « { $file } »
core_failed_to_get_video_duration = Impossible d’obtenir la durée de la vidéo « { $file } »
core_failed_to_get_video_dimensions = Impossible d’obtenir les dimensions de la vidéo « { $file } »
core_video_width_exceeds_limit = La vidéo « { $file } » fait { $width } pixels de large, plus que la limite de { $limit }
core_video_height_exceeds_limit = La vidéo « { $file } » fait { $height } pixels de haut, plus que la limite de { $limit }
core_unknown_codec = Codec inconnu « { $codec } »
core_invalid_video_optimizer_mode = Mode d’optimisation vidéo non valide « { $mode } »
core_failed_to_process_video = Échec du traitement de la vidéo « { $file } », raison : { $reason }
core_failed_to_optimize_video = Échec de l’optimisation de la vidéo « { $file } », raison : { $reason }
core_optimized_file_larger = Le fichier optimisé « { $file } » ({ $new_size } octets) est plus gros que l’original ({ $original_size } octets), l’original est conservé
core_failed_to_get_metadata_of_optimized_file = Impossible d’obtenir les métadonnées du fichier optimisé « { $file } », raison : { $reason }
core_failed_to_replace_with_optimized = Impossible de remplacer « { $file } » par sa version optimisée, raison : { $reason }
core_invalid_crop_rectangle = Rectangle de recadrage non valide : gauche { $left }, haut { $top }, droite { $right }, bas { $bottom }
core_failed_to_crop_video = Échec du recadrage de la vidéo « { $file } », raison : { $reason }
core_failed_to_crop_video_file = Impossible d’écrire le fichier vidéo recadré « { $file } », raison : { $reason }
core_cropped_video_not_created = Le fichier vidéo recadré « { $file } » n’a pas été créé
core_video_processing_stopped_by_user = Le traitement vidéo a été arrêté par l’utilisateur

core_failed_to_load_image_frame = Impossible de charger l’image de la trame « { $file } », raison : { $reason }
core_failed_to_extract_frame = Impossible d’extraire une trame de la vidéo « { $file } », raison : { $reason }
core_failed_to_extract_frame_at_seek_time = Impossible d’extraire la trame de la vidéo « { $file } » à { $time } secondes, raison : { $reason }
core_failed_get_frame_at_timestamp = Impossible d’obtenir la trame de la vidéo « { $file } » à { $timestamp } secondes, raison : { $reason }
core_failed_get_frame_from_file = Impossible d’obtenir une trame du fichier « { $file } », raison : { $reason }
core_frame_dimensions_mismatch = Une trame de la vidéo « { $file } » mesure { $actual_width }x{ $actual_height } au lieu de { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Impossible d’enregistrer la miniature « { $file } », raison : { $reason }
core_failed_to_generate_thumbnail = Impossible de créer la miniature de « { $file } », raison : { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Impossible de créer la miniature de « { $file } », ses trames ont des dimensions différentes
core_thumbnail_generation_stopped_by_user = La création des miniatures a été arrêtée par l’utilisateur

core_ffmpeg_not_found = Aucune installation fonctionnelle de FFmpeg n’a été trouvée
core_ffmpeg_not_found_windows = Vérifiez que ffmpeg.exe et ffprobe.exe sont dans le PATH ou dans le dossier du programme
core_failed_to_execute_ffmpeg = Impossible d’exécuter FFmpeg sur « { $file } », raison : { $reason }
core_ffmpeg_failed_with_status = FFmpeg a échoué sur « { $file } » avec le statut { $status }
