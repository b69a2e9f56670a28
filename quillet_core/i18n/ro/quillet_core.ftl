# Core
core_similarity_original = Original
core_similarity_very_high = Foarte mare
core_similarity_high = Mare
core_similarity_medium = Medie
core_similarity_small = Mică
core_similarity_very_small = Foarte mică
core_similarity_minimal = Minimă

core_cannot_open_dir = Nu se poate deschide dosarul {$dir}, motiv: {$reason}
core_cannot_read_entry_dir = Nu se poate citi o intrare din dosarul {$dir}, motiv: {$reason}
core_cannot_read_metadata_dir = Nu se pot citi metadatele din dosarul {$dir}, motiv: {$reason}
core_cannot_read_metadata_file = Nu se pot citi metadatele fișierului {$file}, motiv: {$reason}
core_file_modified_before_epoch = Fișierul {$name} pare să fi fost modificat înainte de epoca Unix
core_folder_modified_before_epoch = Dosarul {$name} pare să fi fost modificat înainte de epoca Unix
core_file_no_modification_date = Nu se poate obține data modificării fișierului {$name}, motiv: {$reason}
core_folder_no_modification_date = Nu se poate obține data modificării dosarului {$name}, motiv: {$reason}
core_unknown_directory_entry = Tip necunoscut de intrare de dosar „{ $path }”
core_invalid_symlink_infinite_recursion = Recursivitate infinită
core_invalid_symlink_non_existent_destination = Fișierul de destinație nu există

core_cannot_start_scan_no_included_paths = Scanarea nu poate începe, deoarece nu există căi incluse
core_skip_exist_check_all_included_paths_nonexistent = Scanarea nu poate începe, deoarece niciuna dintre căile incluse nu există
core_missing_no_chosen_included_path = Nu a fost aleasă nicio cale inclusă validă (căile excluse ar fi putut exclude toate căile incluse)
core_reference_included_paths_same = Scanarea nu poate începe: toate căile incluse valide sunt și căi de referință; verificați sau dezactivați căile de referință
core_path_must_exists = Calea indicată trebuie să existe, se ignoră { $path }
core_must_be_directory_or_file = Calea indicată trebuie să ducă la un dosar sau un fișier valid, se ignoră { $path }
core_needs_allowed_extensions_limited_by_tool = Scanarea nu poate începe: toate extensiile acestui instrument ({ $extensions }) au fost excluse
core_needs_allowed_extensions = Scanarea nu poate începe, deoarece nu a rămas nicio extensie permisă
core_excluded_paths_pointless_slash = Excluderea lui / nu are sens, deoarece nu ar mai fi scanat niciun fișier
core_paths_unable_to_get_device_id = Nu se poate obține identificatorul dispozitivului pentru dosarul { $path }
core_folder_does_not_exist = Dosarul „{ $path }” nu există
core_path_not_directory = Calea „{ $path }” nu este un dosar
core_test_error_for_folder = Eroare de test pentru dosarul „{ $path }”
core_invalid_extension_contains_space = Extensia „{ $extension }” conține un spațiu și va fi ignorată
core_invalid_extension_contains_dot = Extensia „{ $extension }” conține un punct și va fi ignorată
core_needs_to_set_at_least_one_broken_option = Alegeți cel puțin un tip de fișiere deteriorate de verificat
core_needs_to_set_at_least_one_bad_name_option = Alegeți cel puțin o regulă de nume greșite de verificat
core_no_similarity_method_selected = Alegeți cel puțin o metodă de similaritate

core_cannot_create_or_open_cache_file = Nu se poate crea sau deschide fișierul cache „{ $file }”, motiv: { $reason }
core_failed_to_load_data_from_cache = Nu s-au putut încărca datele din fișierul cache { $file }, motiv: { $reason }
core_failed_to_load_data_from_json_cache = Nu s-au putut încărca datele din fișierul cache JSON { $file }, motiv: { $reason }
core_failed_to_write_data_to_cache = Nu se pot scrie date în fișierul cache „{ $file }”, motiv: { $reason }
core_properly_saved_cache_entries = Au fost salvate corect în fișier { $count } intrări cache.
core_cannot_create_config_folder = Nu se poate crea dosarul de configurare „{ $folder }”, motiv: { $reason }
core_cannot_create_cache_folder = Nu se poate crea dosarul cache „{ $folder }”, motiv: { $reason }
core_cannot_set_config_cache_path = Nu se poate stabili calea de configurare și cache – nu vor fi folosite.

core_error_removing = Eroare la eliminarea „{ $file }”: { $error }
core_error_moving_to_trash = Eroare la mutarea „{ $file }” în coșul de gunoi: { $error }
core_not_directory_remove = Încercare de a elimina dosarul „{ $path }”, care nu este un dosar
core_cannot_read_directory = Nu se poate citi dosarul „{ $path }”
core_cannot_read_entry_from_directory = Nu se poate citi o intrare din dosarul „{ $path }”
core_folder_contains_file_inside = Dosarul „{ $folder }” conține fișierul „{ $entry }”

core_messages_limit_reached_characters = Mesajele au depășit limita de { $limit } caractere, restul a fost tăiat
core_messages_limit_reached_lines = Mesajele au depășit limita de { $limit } rânduri, restul a fost tăiat

core_unable_check_hash_of_file = Nu se poate verifica hash-ul fișierului „{ $file }”, motiv: { $reason }
core_error_checking_hash_of_file = Eroare la verificarea hash-ului fișierului „{ $file }”, motiv: { $reason }
core_error_comparing_fingerprints = Eroare la compararea amprentelor, motiv: { $reason }
core_unknown_exif_tag_group = Grup de etichete EXIF necunoscut „{ $group }”
core_image_zero_dimensions = Imaginea are lățimea sau înălțimea zero „{ $path }”
core_image_open_failed = Nu se poate deschide fișierul imagine „{ $path }”: { $reason }
core_image_too_large = Imaginea este prea mare ({ $width }x{ $height }) – mai mult decât cei { $max } pixeli acceptați

core_failed_to_spawn_command = Nu s-a putut porni comanda „{ $command }”, motiv: { $reason }
core_failed_to_check_process_status = Nu s-a putut verifica starea comenzii „{ $command }”, motiv: { $reason }
core_failed_to_wait_for_process = Nu s-a putut aștepta comanda „{ $command }”, motiv: { $reason }

core_video_file_does_not_exist = Fișierul video „{ $path }” nu există
core_failed_to_read_video_properties = Nu s-au putut citi proprietățile videoclipului „{ $file }”, motiv: { $reason }
core_failed_to_get_video_metadata = Nu s-au putut obține metadatele videoclipului „{ $file }”, motiv: { $reason }
core_failed_to_get_video_codec = Nu s-a putut obține codecul videoclipului „{ $file }”
core_failed_to_get_video_duration = Nu s-a putut obține durata videoclipului „{ $file }”
core_failed_to_get_video_dimensions = Nu s-au putut obține dimensiunile videoclipului „{ $file }”
core_video_width_exceeds_limit = Videoclipul „{ $file }” are { $width } pixeli lățime, peste limita de { $limit }
core_video_height_exceeds_limit = Videoclipul „{ $file }” are { $height } pixeli înălțime, peste limita de { $limit }
core_unknown_codec = Codec necunoscut „{ $codec }”
core_invalid_video_optimizer_mode = Mod de optimizare video nevalid „{ $mode }”
core_failed_to_process_video = Nu s-a putut procesa videoclipul „{ $file }”, motiv: { $reason }
core_failed_to_optimize_video = Nu s-a putut optimiza videoclipul „{ $file }”, motiv: { $reason }
core_optimized_file_larger = Fișierul optimizat „{ $file }” ({ $new_size } octeți) este mai mare decât originalul ({ $original_size } octeți), se păstrează originalul
core_failed_to_get_metadata_of_optimized_file = Nu s-au putut obține metadatele fișierului optimizat „{ $file }”, motiv: { $reason }
core_failed_to_replace_with_optimized = Nu s-a putut înlocui „{ $file }” cu versiunea optimizată, motiv: { $reason }
core_invalid_crop_rectangle = Dreptunghi de decupare nevalid: stânga { $left }, sus { $top }, dreapta { $right }, jos { $bottom }
core_failed_to_crop_video = Nu s-a putut decupa videoclipul „{ $file }”, motiv: { $reason }
core_failed_to_crop_video_file = Nu s-a putut scrie fișierul video decupat „{ $file }”, motiv: { $reason }
core_cropped_video_not_created = Fișierul video decupat „{ $file }” nu a fost creat
core_video_processing_stopped_by_user = Procesarea video a fost oprită de utilizator

core_failed_to_load_image_frame = Nu s-a putut încărca imaginea cadrului „{ $file }”, motiv: { $reason }
core_failed_to_extract_frame = Nu s-a putut extrage un cadru din videoclipul „{ $file }”, motiv: { $reason }
core_failed_to_extract_frame_at_seek_time = Nu s-a putut extrage cadrul videoclipului „{ $file }” la { $time } secunde, motiv: { $reason }
core_failed_get_frame_at_timestamp = Nu s-a putut obține cadrul videoclipului „{ $file }” la { $timestamp } secunde, motiv: { $reason }
core_failed_get_frame_from_file = Nu s-a putut obține un cadru din fișierul „{ $file }”, motiv: { $reason }
core_frame_dimensions_mismatch = Un cadru al videoclipului „{ $file }” are { $actual_width }x{ $actual_height } în loc de { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Nu s-a putut salva miniatura „{ $file }”, motiv: { $reason }
core_failed_to_generate_thumbnail = Nu s-a putut crea miniatura pentru „{ $file }”, motiv: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Nu s-a putut crea miniatura pentru „{ $file }”, cadrele au dimensiuni diferite
core_thumbnail_generation_stopped_by_user = Crearea miniaturilor a fost oprită de utilizator

core_ffmpeg_not_found = Nu s-a găsit nicio instalare funcțională a FFmpeg
core_ffmpeg_not_found_windows = Asigurați-vă că ffmpeg.exe și ffprobe.exe sunt în PATH sau în dosarul programului
core_failed_to_execute_ffmpeg = Nu s-a putut rula FFmpeg pentru „{ $file }”, motiv: { $reason }
core_ffmpeg_failed_with_status = FFmpeg a eșuat pentru „{ $file }” cu starea { $status }
